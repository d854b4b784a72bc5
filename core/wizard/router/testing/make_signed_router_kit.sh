#!/bin/sh
# Signed copies of the router library stand-in, in $OX_TEST_DATA/routerkit:
#   signed.dll     signed by a code-signing certificate the test CA issued
#                  (the CA the fixture tls_test_ca makes a trusted root)
#   selfsigned.dll signed by a self-signed certificate nobody trusts
#   signer.sha1, signer.sha256  the SHA-1 and SHA-256 thumbprints of
#                  signed.dll's certificate (hexadecimal)
# Argument: the unsigned stand-in.
set -e
library=$(realpath "${1:?usage: make_signed_router_kit.sh <fake_router_kit.dll>}")
ca="${OX_TEST_DATA:?}/tls"
out="$OX_TEST_DATA/routerkit"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
ssl() { openssl "$@" >/dev/null 2>&1; }
ssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj '/CN=Ostrel test router library signer'
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
ssl x509 -req -in signer.csr -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial -out signer.pem -days 30 \
  -extfile signer.ext
openssl x509 -in signer.pem -noout -fingerprint -sha1 | sed 's/.*=//; s/://g' > signer.sha1
openssl x509 -in signer.pem -noout -fingerprint -sha256 | sed 's/.*=//' > signer.sha256
ssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 30 \
  -subj '/CN=Ostrel untrusted signer' -addext 'extendedKeyUsage=codeSigning'
cat signer.pem "$ca/ca.pem" > chain.pem
osslsigncode sign -certs chain.pem -key signer.key -h sha256 -in "$library" -out signed.dll >/dev/null
osslsigncode sign -certs self.pem -key self.key -h sha256 -in "$library" -out selfsigned.dll >/dev/null
