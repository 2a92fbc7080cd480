#!/bin/sh
# quorva's build entry: installs what a step lacks (Debian packages), then
# configures with CMake, builds and runs the step.
#
#   ./build.sh demo     build, then typeset the example in examples/
#   ./build.sh check    build, then run the whole test suite
#   ./build.sh bench    a release build, then the benchmark (bench/bench.py)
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
test_needs="python3=python3 valgrind=valgrind"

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
    *)
        echo "usage: ./build.sh demo|check|bench" >&2
        exit 2
        ;;
esac
