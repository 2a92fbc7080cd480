#!/bin/sh
# SPDX-License-Identifier: MIT
# quorva's build entry: installs what a step lacks (Debian packages), then
# configures with CMake, builds and runs the step.
#
#   ./build.sh demo     build, then typeset the example in examples/
#   ./build.sh check    build, then run the whole test suite
#   ./build.sh bench    a release build, then the benchmark (bench/bench.py)
#   ./build.sh fuzz [SECONDS]   libFuzzer on the whole filter (default 600 s)
#   ./build.sh picture  doc/example.png: the example as pdflatex sets it
#   ./build.sh manual   the manual, build/doc/quorva.pdf (doc/quorva-doc.tex)
#   ./build.sh package  quorva_VERSION_ARCH.deb, the Debian package (CPack)
#   ./build.sh ctan     quorva.zip, the style and its manual for CTAN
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

# install_packages NEED...: installs the Debian packages of the NEEDs that are
# missing, as root or through sudo; where that cannot be done, says what is
# missing and the command an administrator can run, and stops.
install_packages() {
    packages=$(missing_packages "$@" | sort -u | tr '\n' ' ')
    packages=${packages% }
    [ -n "$packages" ] || return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        say "missing: $packages (Debian's package names); this script installs them only on Debian and its kin"
        exit 1
    fi
    if [ "$(id -u)" -eq 0 ]; then
        sudo=
    elif command -v sudo >/dev/null 2>&1; then
        sudo=sudo
    else
        say "missing Debian packages: $packages"
        say "this user can install nothing (not root, and no sudo); an administrator can, with:"
        cannot_install
    fi
    say "installing: $packages (with what they need; this takes a while)"
    # sudo clears the environment: the setting goes through env. dpkg's
    # progress goes to standard output; errors still show.
    # shellcheck disable=SC2086
    if ! { $sudo apt-get update -qq &&
           $sudo env DEBIAN_FRONTEND=noninteractive \
               apt-get install -y -qq --no-install-recommends $packages >/dev/null; }; then
        say "could not install: $packages; an administrator can, with:"
        cannot_install
    fi
}

cannot_install() {
    printf '    apt-get update && apt-get install --no-install-recommends %s\n' "$packages" >&2
    exit 1
}

# quorva-tex applies TeX's rules for reading and writing from kpathsea.
build_needs="flex=flex cmake=cmake c++=g++ make=make
    /usr/include/kpathsea/kpathsea.h=libkpathsea-dev"
tex_needs="pdflatex=texlive-latex-base /usr/share/texmf/tex/latex/lm/lmodern.sty=lmodern
    pdftotext=poppler-utils"
# The LaTeX suite: three engines, latexmk, the Unicode Latin Modern, babel's
# German and French, fontspec and polyglossia, the publishers' classes,
# Times, DejaVu Sans Mono for the fallback font, tcolorbox and mdframed
# (texlive-latex-extra) for listings in frames, and l3build (the same) for
# the style's regression tests.
texlive=/usr/share/texlive/texmf-dist
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
lm_opentype=/usr/share/texmf/fonts/opentype/public/lm/lmroman10-regular.otf
latex_needs="lualatex=texlive-luatex xelatex=texlive-xetex latexmk=latexmk
    l3build=texlive-latex-extra
    $lm_opentype=fonts-lmodern
    $texlive/tex/latex/fontspec/fontspec.sty=texlive-latex-recommended
    $texlive/tex/generic/babel-german/ngerman.ldf=texlive-lang-german
    $texlive/tex/generic/babel-french/french.ldf=texlive-lang-french
    $texlive/tex/latex/ieeetran/IEEEtran.cls=texlive-publishers
    $texlive/fonts/tfm/adobe/times/ptmr7t.tfm=texlive-fonts-recommended
    $dejavu=fonts-dejavu-core
    $texlive/tex/latex/tcolorbox/tcolorbox.sty=texlive-latex-extra"
# CPack's Debian package: dpkg-shlibdeps finds the shared libraries' packages
# among the files that file(1) calls ELF; the package test reads the
# program's libraries with readelf.
package_needs="dpkg-shlibdeps=dpkg-dev file=file readelf=binutils"
# pandoc runs the filter for SDL in Markdown.
test_needs="python3=python3 valgrind=valgrind $tex_needs $latex_needs $package_needs
    mktexlsr=texlive-base texdoc=texlive-base pandoc=pandoc"
# The manual: pdfLaTeX and Latin Modern, fancyvrb, booktabs, xcolor, microtype,
# and tcolorbox for its example of a framed listing.
manual_needs="$tex_needs $texlive/tex/latex/fancyvrb/fancyvrb.sty=texlive-latex-recommended
    $texlive/tex/latex/tcolorbox/tcolorbox.sty=texlive-latex-extra"
# CTAN's archive: l3build checks the style in the three engines (the
# Unicode ones with Latin Modern in OpenType) before it sets the manual.
ctan_needs="$manual_needs l3build=texlive-latex-extra lualatex=texlive-luatex
    xelatex=texlive-xetex $lm_opentype=fonts-lmodern"

# configure_and_build FOLDER [CMAKE_OPTION...]: configures FOLDER afresh or
# again (cheap, and it mends a folder left by a failed or interrupted run),
# then builds it.
configure_and_build() {
    folder=$1
    shift
    generator=
    command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
    if [ ! -f "$folder/CMakeCache.txt" ]; then
        # shellcheck disable=SC2086
        cmake -S "$top" -B "$folder" $generator "$@"
    # A folder keeps the generator it was first configured with. One whose
    # configuration cannot be redone (a damaged cache, say) starts afresh.
    elif ! cmake -S "$top" -B "$folder" "$@"; then
        say "configuring $folder again, from scratch"
        # shellcheck disable=SC2086
        cmake --fresh -S "$top" -B "$folder" $generator "$@"
    fi
    cmake --build "$folder" --parallel
}

# run_suite FOLDER: the folder's CTest suite. Fails if a test failed, and
# also if one was not run: the check installs every tool the suite needs.
run_suite() {
    folder=$1
    log="$folder/ctest.log"
    {
        status=0
        (cd "$folder" && ctest --output-on-failure --parallel "$jobs") || status=$?
        echo "$status" > "$log.status"
    } 2>&1 | tee "$log"
    status=$(cat "$log.status")
    [ "$status" -eq 0 ] || exit "$status"
    if grep -q 'did not run' "$log"; then
        say "some tests were not run (see above); the check needs them all"
        exit 1
    fi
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
        cmake --build "$build" --target manual
        run_suite "$build"
        # The whole suite again on a build with AddressSanitizer and
        # UndefinedBehaviorSanitizer; any report fails its test.
        configure_and_build "$top/build-sanitize" -DQUORVA_SANITIZE=ON
        run_suite "$top/build-sanitize"
        ;;
    bench)
        # GNU time, the three highlighters, and the packages the style is set
        # against in pdflatex: listings, and minted (with fvextra; it runs
        # pygmentize, through shell escape).
        # shellcheck disable=SC2086
        install_packages $build_needs $test_needs /usr/bin/time=time \
            source-highlight=source-highlight highlight=highlight pygmentize=python3-pygments \
            $texlive/tex/latex/listings/listings.sty=texlive-latex-recommended \
            $texlive/tex/latex/minted/minted.sty=texlive-latex-extra
        release="$top/build-release"
        configure_and_build "$release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
        # The style as the build stages it.
        python3 "$top/bench/bench.py" "$release/quorva" "$release/bench/quorva_floor" \
            --source "$top/../shared/corpus" --source "$top/examples" --style "$release/style" "$@"
        ;;
    fuzz)
        # shellcheck disable=SC2086
        install_packages $build_needs clang++=clang
        # libFuzzer's runtime comes in a package of clang's own version.
        runtime="$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
        install_packages "$runtime=libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
        fuzz="$top/build-fuzz"
        CXX=clang++ configure_and_build "$fuzz" -DQUORVA_FUZZ=ON -DBUILD_TESTING=OFF
        seeds="$fuzz/seeds"
        findings="$fuzz/findings"
        mkdir -p "$seeds" "$findings" "$fuzz/corpus"
        # Each example under every command line and a few buffer offsets.
        "$fuzz/tests/fuzz/fuzz_seeds" "$seeds" "$top"/examples/*.pr
        "$fuzz/tests/fuzz/fuzz_filter" -max_total_time="${1:-600}" -timeout=10 \
            -artifact_prefix="$findings/" -print_final_stats=1 "$fuzz/corpus" "$seeds"
        ;;
    picture)
        # shellcheck disable=SC2086
        install_packages $build_needs $tex_needs
        configure_and_build "$build"
        work=$(mktemp -d)
        "$build/quorva" -n < "$top/examples/crossing.pr" > "$work/crossing.tex"
        # The style as the build stages it.
        cp "$build"/style/* "$work/"
        # The page is cut to the listing's height, so the whole example shows.
        cat > "$work/page.tex" <<'TEX'
\documentclass{article}
\usepackage[typewriter]{quorva}
\textwidth=47em \textheight=1000em \oddsidemargin=-1in \topmargin=-1in
\advance\oddsidemargin 1.5em \advance\topmargin 0.5em \headheight=0pt \headsep=0pt
\pagestyle{empty}
\renewcommand\quorvafont{\small}
\begin{document}
\setbox0=\vbox{\quorvainput{crossing}}
\pdfpagewidth=50em \pdfpageheight=\dimexpr\ht0+\dp0+1.5em\relax
\noindent\box0
\end{document}
TEX
        (cd "$work" && pdflatex -interaction=nonstopmode -halt-on-error page >/dev/null)
        pdftoppm -png -r 130 -singlefile "$work/page.pdf" "$top/doc/example"
        rm -rf "$work"
        echo "wrote doc/example.png"
        ;;
    manual)
        # shellcheck disable=SC2086
        install_packages $build_needs $manual_needs
        configure_and_build "$build"
        cmake --build "$build" --target manual
        echo "wrote build/doc/quorva.pdf"
        ;;
    package)
        # A release build with its manual, packed by CPack's DEB generator
        # (package/deb.cmake); the package is written here.
        # shellcheck disable=SC2086
        install_packages $build_needs $manual_needs $package_needs
        release="$top/build-package"
        configure_and_build "$release" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
        cmake --build "$release" --target manual
        rm -rf "$release/deb"
        (cd "$release" && cpack -B "$release/deb")
        rm -f "$top"/quorva_*.deb
        cp "$release"/deb/quorva_*.deb "$top/"
        echo "wrote $(cd "$top" && ls quorva_*.deb)"
        ;;
    ctan)
        # CTAN's archive, made by l3build: the build's ctan target
        # (package/ctan.cmake; tests/l3build/build.lua says what it holds).
        # shellcheck disable=SC2086
        install_packages $build_needs $ctan_needs
        configure_and_build "$build"
        cmake --build "$build" --target ctan
        cp "$build/quorva.zip" "$top/quorva.zip"
        echo "wrote quorva.zip"
        ;;
    *)
        echo "usage: ./build.sh demo|check|bench|fuzz|picture|package|ctan|manual" >&2
        exit 2
        ;;
esac
