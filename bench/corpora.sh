# Sourced by the benchmark scripts: writes the two corpora, `text` (a tar of
# /usr/include) and `binary` (the shared libraries of
# /usr/lib/x86_64-linux-gnu one after another), each cut or repeated to
# $size bytes, into the current directory.

# Writes the first $size bytes of what the command prints, repeating it if it is shorter.
make_corpus() {
  local name="$1"; shift
  "$@" > "$name.src"
  [ -s "$name.src" ] || { echo "$(basename "$0"): no data for the $name corpus" >&2; exit 1; }
  : > "$name"
  while [ "$(stat -c %s "$name")" -lt "$size" ]; do
    cat "$name.src" >> "$name"
  done
  truncate -s "$size" "$name"
  rm -f "$name.src"
}

# head ends the pipe early, on purpose; an empty result is caught above.
shared_libraries() {
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -name '*.so*' -print0 | sort -z |
    xargs -0 cat 2>/dev/null | head -c "$size" || true
}

make_corpus text tar -cf - -C / usr/include 2>/dev/null
make_corpus binary shared_libraries
