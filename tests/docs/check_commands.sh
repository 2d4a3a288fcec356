#!/usr/bin/env bash
# Every command that README.md and docs/*.md show, in a code block or inline,
# and that starts with vantrell-deploy, `bash scripts/` or cmake, names options
# that exist and paths that the project's scripts (or the same page) make:
#   check_commands.sh SOURCE_DIR BUILD_DIR
# BUILD_DIR is a build of the project; a path such as
# build-release/cli/vantrell-deploy must name a program built there too.
set -uo pipefail
src=$1
build=$2
deploy_help=$("$build/cli/vantrell-deploy" --help 2>&1) || { echo "vantrell-deploy --help failed"; exit 1; }
cmake_help="$(cmake --help 2>&1; cmake --build 2>&1; cmake --install 2>&1)"
# Build folders the scripts make (cmake -S . -B DIR, or build=${...:-DIR}).
script_dirs=$(grep -hoE -- '-B "?[A-Za-z0-9_.$/{}-]+' "$src"/scripts/* | sed -E 's/^-B "?//' | sort -u)
script_dirs="$script_dirs $(grep -hoE '\{BUILD_[A-Z]+:-[a-z0-9-]+\}' "$src"/scripts/* | sed -E 's/.*:-(.*)\}/\1/')"
targets=$(grep -rhoE '(add_executable|add_library|add_custom_target)\(([A-Za-z0-9_-]+)' "$src" \
  --include=CMakeLists.txt | sed -E 's/.*\(//' | sort -u)

failures=0
checked=0
fail() { echo "FAIL: $page: $*"; failures=$((failures + 1)); }

# The commands of one page, one per line: code blocks (indented or fenced,
# continuation lines joined) and inline code spans.
commands_of() {
  awk '
    /^```/ { fenced = !fenced; next }
    {
      line = $0
      code = fenced || line ~ /^    /
      if (code) {
        sub(/^ +/, "", line)
        if (pending != "") line = pending " " line
        if (line ~ /\\$/) { sub(/\\$/, "", line); pending = line; next }
        pending = ""
        print line
      } else {
        while (match(line, /`[^`]+`/)) {
          print substr(line, RSTART + 1, RLENGTH - 2)
          line = substr(line, RSTART + RLENGTH)
        }
      }
    }' "$1"
}

# Whether a path below a build folder is one that exists after the scripts
# (or an earlier command of the same page) made that folder.
check_build_path() {
  local path=$1 dir rest
  dir=${path%%/*}
  rest=${path#*/}
  if ! grep -qxF -- "$dir" <<<"$(tr ' ' '\n' <<<"$script_dirs")" \
     && ! grep -qE -- "-B $dir( |$)" "$pagefile"; then
    fail "$path: no script makes $dir"
    return
  fi
  [ "$rest" = "$path" ] && return
  case "$rest" in
    */deploy/*) return ;; # made by the page's own example (Copy's destination)
  esac
  case "$rest" in
    app/vantrell|cli/vantrell-deploy)
      [ -x "$build/$rest" ] || fail "$path: $rest is not built" ;;
    *) fail "$path: not a path that a build makes"; return ;;
  esac
  # A script that makes the folder and builds only some targets must build
  # this one.
  local script built
  for script in $(grep -lE -- "-B \"?$dir( |\"|$)|\{BUILD_[A-Z]+:-$dir\}" "$src"/scripts/*); do
    built=$(grep -hE 'cmake --build .*--target' "$script" | sed -E 's/.*--target//')
    if [ -n "$built" ] && ! grep -qw -- "$(basename -- "$rest")" <<<"$built"; then
      fail "$path: $(basename -- "$script") makes $dir without building $(basename -- "$rest")"
    fi
  done
}

for pagefile in "$src/README.md" "$src"/docs/*.md; do
  page=${pagefile#"$src"/}
  while IFS= read -r cmd; do
    # Leading wrappers that do not change what is run.
    cmd=$(sed -E 's/^(sudo |xvfb-run( -a)? |\(cd [^)]*&& )+//' <<<"$cmd")
    read -r -a words <<<"$cmd"
    [ ${#words[@]} -gt 0 ] || continue
    first=${words[0]}
    case "$(basename -- "$first")" in
      vantrell-deploy|vantrell-deploy.exe)
        checked=$((checked + 1))
        case "$first" in build*/*) check_build_path "$first" ;; esac
        for option in $(grep -oE -- '(^|[ [])--[a-z][a-z-]*' <<<"$cmd" | sed -E 's/^[ []//'); do
          grep -qE -- "(^|[ ,])$option([ ,=<]|$)" <<<"$deploy_help" \
            || fail "'$cmd': vantrell-deploy --help does not list $option"
        done
        for word in "${words[@]:1}"; do
          case "$word" in build-*/*|build/*) check_build_path "$word" ;; esac
        done
        ;;
      bash)
        case "${words[1]:-}" in
          scripts/*)
            checked=$((checked + 1))
            [ -f "$src/${words[1]}" ] || fail "'$cmd': ${words[1]} does not exist" ;;
        esac
        ;;
      cmake)
        checked=$((checked + 1))
        for option in $(grep -oE -- '(^| )--[a-z][a-z-]*' <<<"$cmd"); do
          grep -qE -- "(^|[ ,])$option([ ,=<]|$)" <<<"$cmake_help" \
            || fail "'$cmd': cmake does not know $option"
        done
        for i in "${!words[@]}"; do
          case "${words[$i]}" in
            --install|--build)
              # A folder named after it; "cmake --install" alone is a mention.
              [ -n "${words[$((i + 1))]:-}" ] && check_build_path "${words[$((i + 1))]}" ;;
            --target)
              for t in "${words[@]:$((i + 1))}"; do
                case "$t" in -*) break ;; esac
                grep -qxF -- "$t" <<<"$targets" || fail "'$cmd': no target $t"
              done ;;
          esac
        done
        ;;
    esac
  done < <(commands_of "$pagefile")
done

echo "$checked commands checked in README.md and docs/"
if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
[ "$checked" -gt 0 ] || { echo "no command found"; exit 1; }
