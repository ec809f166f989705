#!/usr/bin/env bash
# Builds the .tar.gz and .deb packages and checks their contents and the
# .deb's metadata.
# Usage: cpack_test.sh BUILD_DIR PACKAGE VERSION TOOL...
build=$1 package=$2 version=$3
shift 3
source "$(dirname "$0")/common.sh"

quietly cpack --config "$build/CPackConfig.cmake" -B "$work"

tarball=$(ls "$work"/"$package"-"$version"-*.tar.gz 2>/dev/null)
deb=$(ls "$work"/"$package"_"$version"_*.deb 2>/dev/null)
[[ -f $tarball ]] || fail "no $package-$version-*.tar.gz: $(ls "$work")"
[[ -f $deb ]] || fail "no ${package}_${version}_*.deb: $(ls "$work")"
((status == 0)) || exit 1

listing=$(tar tzf "$tarball" | sed 's|^[^/]*/||')
for tool in "$@"; do
  for file in bin/$tool share/man/man1/$tool.1 share/bash-completion/completions/$tool; do
    grep -qx "$file" <<<"$listing" || fail "$file not in $(basename "$tarball")"
  done
done

if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb not found: .deb contents not checked"
  exit $status
fi
[[ $(dpkg-deb -f "$deb" Package) == "$package" ]] || fail "deb Package: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "deb Version: $(dpkg-deb -f "$deb" Version)"
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for tool in "$@"; do
  for file in usr/bin/$tool usr/share/man/man1/$tool.1 usr/share/bash-completion/completions/$tool; do
    grep -qx "\./$file" <<<"$contents" || fail "/$file not in $(basename "$deb")"
  done
done

# Only the C and C++ runtimes (libgcc-s1 is part of the latter); a sanitizer
# build also needs its sanitizer runtimes.
allowed='libc6|libstdc\+\+6|libgcc-s1'
[[ -n ${CORVANE_SANITIZED:-} ]] && allowed+='|libasan[0-9]*|libubsan[0-9]*'
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in ${depends//,/ }; do
  [[ $dependency == \(* || $dependency == *\) || $dependency == [\<\>=]* ]] && continue
  [[ $dependency =~ ^($allowed)$ ]] || fail "unexpected dependency $dependency in '$depends'"
done
exit $status
