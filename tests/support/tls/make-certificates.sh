#!/usr/bin/env bash
# Makes the tests' own certificate authority and the loopback service's certificate it signs.
# Only the testing build of the engine helper trusts the authority (by its key, ca.spki); the
# user's helper and every browser refuse it. Run again only to replace them.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/ext.cnf" <<'CNF'
[authority]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
[service]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:www.google.com,DNS:consent.google.com
authorityKeyIdentifier=keyid
CNF
curve=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${curve[@]}" -keyout "$tmp/ca.key" -out ca.pem -days 36500 \
    -subj "/CN=Placewatch tests only" -extensions authority \
    -config <(cat /etc/ssl/openssl.cnf "$tmp/ext.cnf")
openssl req "${curve[@]}" -keyout service.key -out "$tmp/service.csr" -subj "/CN=www.google.com"
openssl x509 -req -in "$tmp/service.csr" -CA ca.pem -CAkey "$tmp/ca.key" -CAcreateserial \
    -CAserial "$tmp/ca.srl" -out "$tmp/service.pem" -days 36500 \
    -extfile "$tmp/ext.cnf" -extensions service
# The chain the service sends: its own certificate, then the authority's.
cat "$tmp/service.pem" ca.pem > service.pem
openssl x509 -in ca.pem -pubkey -noout | openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary | base64 > ca.spki
