#!/bin/sh
# quorva's build entry: installs what a step lacks (Debian packages), then
# configures with CMake, builds and runs the step.
#
#   ./build.sh demo     build, then typeset the example in examples/
#   ./build.sh check    build, then run the whole test suite
#   ./build.sh bench    a release build, then the benchmark (bench/bench.py)
#   ./build.sh fuzz [SECONDS]   libFuzzer on the whole filter (default 600 s)
#   ./build.sh picture  doc/example.png: the example as pdflatex sets it
set -eu

top=$(cd "$(dirname "$0")" && pwd)
build="$top/build"

say() { printf 'build.sh: %s\n' "$*" >&2; }

# Prints the Debian package for each command (or file test) that is missing.
missing_packages() {
    for need in "$@"; do
        what=${need%%=*}
        package=${need#*=}
        case $what in
            /*) [ -e "$what" ] || echo "$package" ;;
            *) command -v "$what" >/dev/null 2>&1 || echo "$package" ;;
        esac
    done
}

install_packages() {
    packages=$(missing_packages "$@" | sort -u | tr '\n' ' ')
    [ -n "$packages" ] || return 0
    if [ "$(id -u)" -eq 0 ]; then
        sudo=
    elif command -v sudo >/dev/null 2>&1; then
        sudo=sudo
    else
        say "missing packages: $packages; run as root or install sudo"
        exit 1
    fi
    if ! command -v apt-get >/dev/null 2>&1; then
        say "missing packages: $packages; this script installs them only on Debian and its kin"
        exit 1
    fi
    say "installing: $packages"
    $sudo apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $packages
}

build_needs="flex=flex cmake=cmake c++=g++ make=make"
test_needs="python3=python3 valgrind=valgrind pdflatex=texlive-latex-base
    /usr/share/texmf/tex/latex/lm/lmodern.sty=lmodern pdftotext=poppler-utils"

# configure_and_build FOLDER [CMAKE_OPTION...]
configure_and_build() {
    folder=$1
    shift
    generator=
    command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
    if [ ! -f "$folder/CMakeCache.txt" ]; then
        # shellcheck disable=SC2086
        cmake -S "$top" -B "$folder" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
    cmake --build "$folder" --parallel
}

jobs=$(nproc 2>/dev/null || echo 2)

step=${1:-}
[ $# -gt 0 ] && shift
case $step in
    demo)
        # shellcheck disable=SC2086
        install_packages $build_needs
        configure_and_build "$build"
        for example in "$top"/examples/*.pr; do
            printf '%% quorva -n < %s\n' "examples/${example##*/}"
            "$build/quorva" -n < "$example"
        done
        ;;
    check)
        # shellcheck disable=SC2086
        install_packages $build_needs $test_needs
        configure_and_build "$build"
        (cd "$build" && ctest --output-on-failure --parallel "$jobs")
        # The whole suite again on a build with AddressSanitizer and
        # UndefinedBehaviorSanitizer; any report fails its test.
        configure_and_build "$top/build-sanitize" -DQUORVA_SANITIZE=ON
        (cd "$top/build-sanitize" && ctest --output-on-failure --parallel "$jobs")
        ;;
    bench)
        # shellcheck disable=SC2086
        install_packages $build_needs $test_needs /usr/bin/time=time \
            source-highlight=source-highlight highlight=highlight pygmentize=python3-pygments
        release="$top/build-release"
        cmake -S "$top" -B "$release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            -DQUORVA_BENCHMARK=ON
        cmake --build "$release" --parallel
        python3 "$top/bench/bench.py" "$release/quorva" "$release/bench/quorva_floor" \
            --source "$top/../shared/corpus" --source "$top/examples" "$@"
        ;;
    fuzz)
        # shellcheck disable=SC2086
        install_packages $build_needs clang++=clang \
            /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a=libclang-rt-14-dev
        fuzz="$top/build-fuzz"
        CXX=clang++ configure_and_build "$fuzz" -DQUORVA_FUZZ=ON -DBUILD_TESTING=OFF
        seeds="$fuzz/seeds"
        findings="$fuzz/findings"
        mkdir -p "$seeds" "$findings" "$fuzz/corpus"
        # The first byte picks the command line (none, -n, -x, two arguments)
        # and how far short of full the output buffer starts (byte / 4).
        for example in "$top"/examples/*.pr; do
            for mode in 0 1 2 3; do
                for short in 0 3 7 11; do
                    byte=$(printf '%o' $((mode + 4 * short)))
                    { printf "\\$byte"; cat "$example"; } > "$seeds/${example##*/}.$mode.$short"
                done
            done
        done
        "$fuzz/tests/fuzz/fuzz_filter" -max_total_time="${1:-600}" -timeout=10 \
            -artifact_prefix="$findings/" -print_final_stats=1 "$fuzz/corpus" "$seeds"
        ;;
    picture)
        # shellcheck disable=SC2086
        install_packages $build_needs $test_needs
        configure_and_build "$build"
        work=$(mktemp -d)
        "$build/quorva" -n < "$top/examples/crossing.pr" > "$work/crossing.tex"
        cp "$top/latex/quorva.sty" "$work/"
        cat > "$work/page.tex" <<'TEX'
\documentclass{article}
\usepackage[typewriter]{quorva}
\pdfpagewidth=50em \pdfpageheight=80em
\textwidth=47em \textheight=78em \oddsidemargin=-1in \topmargin=-1in
\advance\oddsidemargin 1.5em \advance\topmargin 0.5em \headheight=0pt \headsep=0pt
\pagestyle{empty}
\renewcommand\quorvafont{\small}
\begin{document}
\quorvainput{crossing}
\end{document}
TEX
        (cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error page >/dev/null)
        pdftoppm -png -r 130 -singlefile "$work/page.pdf" "$top/doc/example"
        rm -rf "$work"
        echo "wrote doc/example.png"
        ;;
    *)
        echo "usage: ./build.sh demo|check|bench|fuzz|picture" >&2
        exit 2
        ;;
esac
