#!/bin/sh
# Zip packages for the unzip tests: one plain, one whose entry is protected
# with the traditional zip password.
set -e
out="${OX_TEST_DATA:?}/zip"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '<property><name>plain</name></property>\n' > "$tmp/property.xml"
i=0; while [ $i -lt 200 ]; do echo "line $i of a skin layout that compresses well" >> "$tmp/Skin.xml"; i=$((i + 1)); done
rm -f "$out/plain.zip" "$out/protected.zip"
(cd "$tmp" && zip -q -X "$out/plain.zip" property.xml Skin.xml)
(cd "$tmp" && zip -q -X -P s3cret "$out/protected.zip" property.xml Skin.xml)
cp "$tmp/Skin.xml" "$out/Skin.xml"
