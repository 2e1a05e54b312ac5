#!/usr/bin/env bash
# Makes throw-away certificates for TLS tests (see TestPeers.h for the list).
#   make-test-certs.sh FOLDER ADDRESS HOST [MORE_HOSTS...]
set -euo pipefail
dir=$1 address=$2 host=$3
more=("${@:4}")
mkdir -p "$dir"
cd "$dir"
mkdir -p db newcerts
: > db/index.txt
echo 1000 > db/serial
echo 1000 > db/crlnumber

cat > ca.cnf <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
dir = .
database = db/index.txt
new_certs_dir = newcerts
serial = db/serial
crlnumber = db/crlnumber
default_md = sha256
default_days = 30
default_crl_days = 30
policy = anything
copy_extensions = copy
unique_subject = no
[ anything ]
commonName = supplied
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = unused
[ v3_ca ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ server ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
[ client ]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
CNF

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

# make_ca NAME CN
make_ca() {
  key "$1.key"
  openssl req -config ca.cnf -new -x509 -key "$1.key" -out "$1.pem" -days 30 \
    -subj "/CN=$2" -extensions v3_ca
}

# issue NAME CN SAN EXTENSION [CA] [ca options...]
issue() {
  local name=$1 cn=$2 san=$3 ext=$4 ca=${5:-ca}
  shift 5 || shift $#
  key "$name.key"
  openssl req -config ca.cnf -new -key "$name.key" -subj "/CN=$cn" \
    ${san:+-addext "subjectAltName=$san"} -out "$name.csr"
  openssl ca -config ca.cnf -batch -notext -cert "$ca.pem" -keyfile "$ca.key" \
    -extensions "$ext" -in "$name.csr" -out "$name.pem" "$@" 2>/dev/null
}

names="IP:$address,DNS:$host"
for extra in "${more[@]}"; do names+=",DNS:$extra"; done
make_ca ca "Zorv Test CA"
issue server "$host" "$names" server ca
issue expired "$host" "$names" server ca -startdate 20200101000000Z -enddate 20200102000000Z
issue otherhost other.invalid "IP:127.255.255.254,DNS:other.invalid" server ca
issue revoked "$host" "$names" server ca
issue client "zorv test client" "" client ca
openssl ca -config ca.cnf -cert ca.pem -keyfile ca.key -revoke revoked.pem 2>/dev/null
openssl ca -config ca.cnf -cert ca.pem -keyfile ca.key -gencrl -out crl.pem 2>/dev/null
make_ca untrusted-ca "Zorv Untrusted CA"
issue untrusted "$host" "$names" server untrusted-ca
openssl pkcs12 -export -in server.pem -inkey server.key -certfile ca.pem \
  -passout pass:test -out server.p12
