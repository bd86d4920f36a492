#!/usr/bin/env bash
# Builds the per-user Windows Installer package from the portable folder:
#
#   packaging/windows/make-msi.sh PORTABLE_FOLDER VERSION OUTPUT.msi
#
# Every file of the folder is installed, but for the clinic's data files
# (audit_log.csv, settings.json, last_label.png), which are never packaged,
# even when the folder was used to try the program out. The file list is made
# here with wixl-heat on every build; kestrova.wxs holds the rest. VERSION is
# taken as Windows Installer wants it, three numbers: 2.4 becomes 2.4.0, and a
# suffix such as -rc1 is dropped. Needs Debian's wixl (package wixl, from
# msitools).
set -euo pipefail

if [ $# -ne 3 ] || [ ! -d "$1" ]; then
  echo "usage: $0 PORTABLE_FOLDER VERSION OUTPUT.msi" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
stage=$(cd "$1" && pwd)
version=$2
out=$3

# Without kestrova-cloud.exe at its top, the folder is the wrong one (one level
# too high, say) and the package would install a program that cannot start.
[ -f "$stage/kestrova-cloud.exe" ] || { echo "make-msi: $stage has no kestrova-cloud.exe at its top" >&2; exit 1; }

IFS=. read -r major minor build _ <<<"${version%%-*}.0.0"
for n in "$major" "$minor" "$build"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "make-msi: version $version is not numbers with dots" >&2; exit 1; }
done
major=$((10#$major)) minor=$((10#$minor)) build=$((10#$build))
# Windows Installer's limits for a product version; the build number also
# leaves room for the next one (see the Upgrade table in kestrova.wxs).
if ((major > 255 || minor > 255 || build > 65534)); then
  echo "make-msi: version $version is beyond what Windows Installer takes (255.255.65534)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find "$stage" -type f ! -name audit_log.csv ! -name settings.json ! -name last_label.png | LC_ALL=C sort >"$work/files"
# wixl-heat writes names into XML as they are: these characters would break it.
if grep -q '[&<>"]' "$work/files"; then
  echo "make-msi: file names with & < > or \" cannot be packaged:" >&2
  grep '[&<>"]' "$work/files" >&2
  exit 1
fi
wixl-heat -p "$stage/" --var var.SourceDir --directory-ref INSTALLDIR --component-group ProgramFiles --win64 \
  <"$work/files" >"$work/files.wxs"

mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out"
# wixl finds source files only by paths relative to the current folder (an
# absolute one fails), so it runs in / and is given them without the leading /.
if ! (cd / && wixl -a x64 -D Version="$major.$minor.$build" -D NextVersion="$major.$minor.$((build + 1))" \
        -D SourceDir="${stage#/}" -D Win64=yes -D IconFile="${here#/}/kestrova.ico" \
        -o "$out" "$here/kestrova.wxs" "$work/files.wxs"); then
  rm -f "$out"
  exit 1
fi
