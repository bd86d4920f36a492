# Throwaway signing keys for the Windows stage's checks (sourced, not run):
# a certificate authority, a code-signing certificate from it as a PKCS#12
# file with a random password, and a timestamp authority from the same CA
# served on loopback by tsa_server.py. All valid for two days; nothing here
# is ever used to sign a release.

# make_throwaway_keys DIR: makes in DIR (mode 700)
#   ca.pem        the CA certificate, to verify against
#   sign.pfx      the code-signing certificate and key, protected by
#   password      its password (a file, mode 600)
#   tsa.cnf       the openssl ts configuration of the timestamp authority
# The CA's and the signer's private keys are deleted once used.
make_throwaway_keys() {
  local d=$1
  mkdir -p "$d" && chmod 700 "$d"
  (
    set -e
    umask 077
    cd "$d"
    openssl req -x509 -newkey rsa:3072 -nodes -days 2 -keyout ca.key -out ca.pem \
      -subj "/CN=Kestrova Cloud CI throwaway CA" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
    issue() {  # issue NAME SUBJECT EXTENSIONS
      openssl req -newkey rsa:3072 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
      printf '%b' "$3" >"$1.ext"
      openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
        -extfile "$1.ext" -out "$1.pem" 2>/dev/null
      rm -f "$1.csr" "$1.ext"
    }
    issue sign "/CN=Kestrova Cloud CI signing (throwaway)" \
      'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n'
    issue tsa "/CN=Kestrova Cloud CI timestamps (throwaway)" \
      'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n'
    openssl rand -hex 16 | tr -d '\n' >password
    openssl pkcs12 -export -inkey sign.key -in sign.pem -certfile ca.pem -name "Kestrova Cloud CI" \
      -out sign.pfx -passout file:password
    rm -f ca.key sign.key sign.pem
    echo 01 >tsa.serial
    cat >tsa.cnf <<EOF
[ tsa ]
default_tsa = throwaway
[ throwaway ]
serial = $PWD/tsa.serial
signer_cert = $PWD/tsa.pem
signer_key = $PWD/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
EOF
  )
}

# start_tsa DIR: serves DIR's timestamp authority on a free loopback port;
# sets TSA_URL and TSA_PID (the caller kills TSA_PID when done).
start_tsa() {
  local here port=""
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  python3 "$here/tsa_server.py" "$1/tsa.cnf" >"$1/tsa.port" 2>"$1/tsa.log" &
  TSA_PID=$!
  for _ in $(seq 300); do
    port=$(head -1 "$1/tsa.port" 2>/dev/null)
    [ -z "$port" ] || break
    kill -0 "$TSA_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "start_tsa: the timestamp server did not start:" >&2; cat "$1/tsa.log" >&2; return 1; }
  TSA_URL=http://127.0.0.1:$port
}
