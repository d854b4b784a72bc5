#!/bin/sh
# Certificates for the fake web server's TLS side, in $OX_TEST_DATA/tls: a
# test CA, a server certificate for 127.0.0.1 that it issued, and a
# self-signed one nobody trusts. The CA becomes a trusted root of the test
# prefix (argument: the ox_trust_test_ca program).
# The server name is in the subject's common name only: Wine's name check
# compares an IP address with the common name, not with an IP entry of the
# alternative names.
set -e
trust="${1:?usage: make_tls_fixture.sh <ox_trust_test_ca.exe>}"
out="${OX_TEST_DATA:?}/tls"
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"
ssl() { openssl "$@" >/dev/null 2>&1; }
ssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -subj '/CN=Ostrel test CA' \
  -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'
ssl x509 -in ca.pem -outform der -out ca.der
ssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1'
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
ssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 -extfile server.ext
ssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 30 -subj '/CN=127.0.0.1'
"$here/../../scripts/wine-run" "$trust" "Z:$(echo "$out/ca.der" | tr / '\\')"
