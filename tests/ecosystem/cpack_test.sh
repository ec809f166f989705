#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .tar.gz and .deb packages and checks their contents and the
# .deb's metadata, and runs lintian on the .deb where it is installed.
# Usage: cpack_test.sh BUILD_DIR PACKAGE VERSION RELEASE TOOL...
build=$1 package=$2 version=$3 release=$4
shift 4
source "$(dirname "$0")/common.sh"

quietly cpack --config "$build/CPackConfig.cmake" -B "$work"

tarball=$(ls "$work"/"$package"-"$version"-*.tar.gz 2>/dev/null)
deb=$(ls "$work"/"$package"_"$version-$release"_*.deb 2>/dev/null)
[[ -f $tarball ]] || fail "no $package-$version-*.tar.gz: $(ls "$work")"
[[ -f $deb ]] || fail "no ${package}_$version-${release}_*.deb: $(ls "$work")"
((status == 0)) || exit 1

# The installed tree, as both packages must hold it.
doc=share/doc/$package
tree=("$doc/copyright" "$doc/changelog.gz" "$doc/changelog.Debian.gz")
for tool in "$@"; do
  tree+=("bin/$tool" "share/man/man1/$tool.1.gz" "share/bash-completion/completions/$tool")
done
sorted() { printf '%s\n' "$@" | sort; }

listing=$(tar tzf "$tarball" | grep -v '/$' | sed 's|^[^/]*/||' | sort)
want=$(sorted "${tree[@]}" LICENSE README.md)
[[ $listing == "$want" ]] || fail "$(basename "$tarball") holds"$'\n'"$listing"$'\n'"want"$'\n'"$want"
tar xzf "$tarball" -C "$work" --strip-components=1 --wildcards '*/LICENSE'
cmp -s "$work/LICENSE" "$(dirname "$0")/../../LICENSE" || fail "LICENSE in the tarball differs"

if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb not found: .deb contents not checked"
  exit $status
fi
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == "$package" ]] || fail "deb Package: $(field Package)"
[[ $(field Version) == "$version-$release" ]] || fail "deb Version: $(field Version)"
[[ $(field Section) == utils ]] || fail "deb Section: $(field Section)"
[[ $(field Priority) == optional ]] || fail "deb Priority: $(field Priority)"
description=$(field Description)
(($(wc -l <<<"$description") > 2)) || fail "deb Description has no long part: $description"
dpkg-deb -I "$deb" | grep -qw md5sums || fail "deb has no md5sums"

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | sort)
want=$(sorted "${tree[@]}" share/lintian/overrides/"$package")
[[ $contents == "$want" ]] || fail "$(basename "$deb") holds"$'\n'"$contents"$'\n'"want"$'\n'"$want"

mkdir "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
for tool in "$@"; do
  file -b "$work/deb/usr/bin/$tool" | grep -q ', stripped' || fail "/usr/bin/$tool is not stripped"
done
# gzip -9n: maximum compression flag, and neither a file name nor a time.
for gz in "$work"/deb/usr/share/man/man1/*.gz "$work/deb/usr/share/doc/$package"/*.gz; do
  header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
  [[ $header == 1f8b0800000000000203 ]] || fail "$(basename "$gz") header $header is not gzip -9n's"
done
grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$work/deb/usr/share/doc/$package/copyright" || fail "copyright is not in the machine-readable format"

# Only the C and C++ runtimes (libgcc-s1 is part of the latter); a sanitizer
# build also needs its sanitizer runtimes.
allowed='libc6|libstdc\+\+6|libgcc-s1'
[[ -n ${CORVANE_SANITIZED:-} ]] && allowed+='|libasan[0-9]*|libubsan[0-9]*'
depends=$(field Depends)
[[ $depends == *'libc6 ('* ]] || fail "Depends without versions, not from dpkg-shlibdeps: '$depends'"
for dependency in ${depends//,/ }; do
  [[ $dependency == \(* || $dependency == *\) || $dependency == [\<\>=]* ]] && continue
  [[ $dependency =~ ^($allowed)$ ]] || fail "unexpected dependency $dependency in '$depends'"
done

if [[ -z ${CORVANE_SANITIZED:-} ]] && command -v lintian >/dev/null; then
  lintian --allow-root --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
    fail "lintian: $(cat "$work/lintian")"
fi
exit $status
