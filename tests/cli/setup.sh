# Sourced by the transcripts: a fresh home and working directory, and none of
# the caller's tarv or platform settings.
for v in $(env | sed -n 's/^\(\(TARV\|KOR\)_[A-Z0-9_]*\)=.*/\1/p'); do
  [ "$v" = TARV ] || unset "$v"
done
unset SSL_CERT_FILE SSL_CERT_DIR BROWSER HTTPS_PROXY HTTP_PROXY https_proxy http_proxy NO_PROXY no_proxy
export HOME="$PWD/home"
mkdir -p "$HOME" work
cd work
tarv() { "$TARV" "$@"; }
