#!/usr/bin/env bash
# Checks that every command README.md and doc/*.md give in their code blocks runs as written,
# cheaply and without running what the command would run: the scripts exist and parse, the
# labels and case names select tests, the options are ones the programs take, the cache
# variables and targets exist, the build installs into a scratch folder. A command of a form
# this script has no check for fails, so that a new kind of command gets one.
#   bash scripts/check-docs.sh BUILD_DIR [FILE...]
# BUILD_DIR is a configured and built tree; the documents' "build/" stands for it. FILE defaults
# to README.md and doc/*.md.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: check-docs.sh BUILD_DIR [FILE...]" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
shift
source "$root/scripts/bounded.sh"

every_document=0
if [ $# -gt 0 ]; then
  files=("$@")
else
  files=("$root/README.md" "$root"/doc/*.md)
  every_document=1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orvando-check-docs.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
where=""
fail() { echo "FAIL: $where: $*"; failures=$((failures + 1)); }

# The commands of a Markdown file, one per line as "LINE<tab>COMMAND": the lines of fenced
# blocks, and of blocks indented by four blanks that follow a blank line. Comments after a
# blank and a "#" go; a line ending in a backslash goes on on the next.
commands_of() {
  awk '
    /^[ \t]*```/ { fenced = !fenced; indented = 0; blank = 0; next }
    {
      code = 0
      if (fenced) code = 1
      else if ($0 ~ /^(    |\t)/ && (blank || indented)) code = 1
      indented = (!fenced && code)
      blank = ($0 ~ /^[ \t]*$/)
      if (!code) next
      line = $0
      sub(/^[ \t]+/, "", line)
      sub(/[ \t]+#.*$/, "", line)
      if (line == "" || line ~ /^#/) next
      if (pending != "") { line = pending " " line; pending = "" } else start = NR
      if (line ~ /\\$/) { sub(/\\$/, "", line); pending = line; next }
      print start "\t" line
    }' "$1"
}

# A path of a command, from the folder the command runs in; the documents' build/ is BUILD_DIR.
resolve() {
  local cwd=$1 path=$2
  if [ "$cwd" = "$root" ] && { [ "$path" = build ] || [[ "$path" == build/* ]]; }; then
    path="$build${path#build}"
  elif [[ "$path" != /* ]]; then
    path="$cwd/$path"
  fi
  printf '%s\n' "$path"
}

# Labels named with -L in the documents' commands, for the check that every label is named.
named_labels=()

# ctest's selection (-L, -R, -E and the rest) lists at least one test in the build.
check_ctest() {
  local args=("$@") i
  for ((i = 0; i < ${#args[@]}; i++)); do
    [ "${args[i]}" = -L ] && [ $((i + 1)) -lt ${#args[@]} ] && named_labels+=("${args[i + 1]}")
  done
  local out
  if ! out=$(cd "$build" && bounded 30 ctest -N "${args[@]}" 2>&1); then
    fail "ctest refuses these arguments: $(tail -n 3 <<<"$out")"
    return
  fi
  local count
  count=$(sed -n 's/^Total Tests: \([0-9]*\)$/\1/p' <<<"$out")
  [ "${count:-0}" -ge 1 ] || fail "selects no test in $build"
}

# The bench driver takes the options, and the groups named are its groups.
check_driver() {
  local driver="$build/bench/orvando_bench_driver" usage
  [ -x "$driver" ] || { fail "no bench driver at $driver"; return; }
  usage=$(bounded 10 "$driver" --help 2>&1)
  if [ $? -ne 2 ] || [[ "$usage" != *"uso:"* ]]; then
    fail "the bench driver printed no usage for --help"
    return
  fi
  local groups
  groups=$(sed -n 's/.*\[--groups \([^] ]*\)\].*/\1/p' <<<"$usage")
  local args=("$@") i option
  for ((i = 0; i < ${#args[@]}; i++)); do
    option=${args[i]}
    [[ "$option" == --* ]] || continue
    [[ "$usage" == *"[$option "* || "$usage" == *"[$option]"* ]] \
      || { fail "the bench driver has no option $option"; continue; }
    case $option in
      --runs | --warmup | --rounds | --settle-ms)
        [[ "${args[i + 1]:-}" =~ ^[0-9]+$ ]] || fail "$option takes a whole number" ;;
      --groups)
        local group
        for group in ${args[i + 1]//,/ }; do
          [[ ",$groups," == *",$group,"* ]] || fail "the bench driver has no group $group (it has $groups)"
        done ;;
    esac
  done
}

# Every option given to a script is one its own text handles.
check_script_options() {
  local script=$1 option
  shift
  for option in "$@"; do
    [[ "$option" == --* ]] || continue
    grep -qF -- "${option%%=*}" "$script" || fail "$(basename "$script") takes no $option"
  done
}

# Installs the build into a scratch folder ($installed) with the prefix given, once, and checks
# that the program is there.
installed=""
install_failed=""
install_build() {
  local dir=$1 prefix=$2
  [ -z "$install_failed" ] || { fail "$install_failed"; return 1; }
  if [ -z "$installed" ]; then
    local out
    if ! out=$(DESTDIR="$work/root" bounded 120 cmake --install "$dir" --prefix "$prefix" 2>&1); then
      install_failed="cmake --install failed: $(tail -n 4 <<<"$out")"
      fail "$install_failed"
      return 1
    fi
    installed="$work/root"
  fi
  [ -x "$installed$prefix/bin/orvando" ] || { fail "the install holds no $prefix/bin/orvando"; return 1; }
}

check_cmake() {
  local cwd=$1
  shift
  case ${1:-} in
    --build)
      local dir
      dir=$(resolve "$cwd" "${2:-}")
      [ -f "$dir/CMakeCache.txt" ] || { fail "${2:-} is no configured build"; return; }
      shift 2
      while [ $# -gt 0 ]; do
        case $1 in
          -j[0-9]*) ;;
          -j | --parallel) shift ;;
          --target)
            shift
            # Makefiles list "... NAME", Ninja "NAME: phony".
            local targets
            targets=$(bounded 60 cmake --build "$dir" --target help 2>/dev/null)
            grep -qE "^(\.\.\. )?${1:-}(: .*)?$" <<<"$targets" || fail "the build has no target ${1:-}" ;;
          *) fail "no check for cmake --build option $1" ;;
        esac
        shift
      done ;;
    --install)
      local dir prefix=/usr/local
      dir=$(resolve "$cwd" "${2:-}")
      [ -f "$dir/CMakeCache.txt" ] || { fail "${2:-} is no configured build"; return; }
      shift 2
      while [ $# -gt 0 ]; do
        case $1 in
          --prefix) prefix=${2:-}; shift ;;
          *) fail "no check for cmake --install option $1" ;;
        esac
        shift
      done
      install_build "$dir" "$prefix" ;;
    -S)
      [ -f "$(resolve "$cwd" "${2:-}")/CMakeLists.txt" ] || fail "${2:-} holds no CMakeLists.txt"
      shift 2
      while [ $# -gt 0 ]; do
        case $1 in
          -B) shift ;;
          -D) shift; set -- "-D$1" "${@:2}"; continue ;;
          -D*)
            local setting=${1#-D} name
            name=${setting%%=*}
            name=${name%%:*}
            case $name in
              CMAKE_BUILD_TYPE)
                [[ " Debug Release RelWithDebInfo MinSizeRel " == *" ${setting#*=} "* ]] \
                  || fail "no build type ${setting#*=}" ;;
              CMAKE_* | BUILD_TESTING) ;;
              *) grep -q "^$name:" "$build/CMakeCache.txt" || fail "the build has no cache variable $name" ;;
            esac ;;
          *) fail "no check for cmake option $1" ;;
        esac
        shift
      done ;;
    *) fail "no check for this cmake command" ;;
  esac
}

# The package the command installs is the one scripts/package.sh makes, by folder and name.
check_apt() {
  [ "${1:-}" = install ] || { fail "no check for this apt command"; return; }
  local deb=${2:-} folder
  folder=$(sed -n 's/^build=\(.*\)$/\1/p' "$root/scripts/package.sh" | head -n 1)
  [ "$(dirname "$deb")" = "./$folder" ] || fail "scripts/package.sh makes its package in $folder/, not $(dirname "$deb")/"
  local name version arch
  name=$(sed -n 's/^set(CPACK_PACKAGE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  arch=$(bounded 10 dpkg --print-architecture)
  grep -q '^set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")$' "$build/CPackConfig.cmake" \
    || fail "the package is not named by Debian's rule"
  # shellcheck disable=SC2053 # the document's name is a pattern
  [[ "${name}_${version}_${arch}.deb" == $(basename "$deb") ]] \
    || fail "the package is ${name}_${version}_${arch}.deb, which $(basename "$deb") does not match"
}

check_executable() {
  local program=$1
  shift
  [ -f "$program" ] && [ -x "$program" ] || { fail "no program at $program"; return; }
  local filter="" list=0 option
  for option in "$@"; do
    case $option in
      --gtest_filter=*) filter=${option#--gtest_filter=} ;;
      --gtest_list_tests) list=1 ;;
    esac
  done
  if [ -n "$filter" ] || [ $list -eq 1 ]; then
    local out
    out=$(bounded 30 "$program" --gtest_list_tests ${filter:+"--gtest_filter=$filter"} 2>&1) \
      || { fail "listing its tests failed: $(tail -n 3 <<<"$out")"; return; }
    grep -q '^  [^ ]' <<<"$out" || fail "the filter '$filter' selects no test"
  elif [ "$(basename "$program")" = orvando_bench_driver ]; then
    check_driver "$@"
  else
    for option in "$@"; do
      [[ "$option" == --* ]] || continue
      grep -qaF -- "${option%%=*}" "$program" || fail "$(basename "$program") takes no ${option%%=*}"
    done
  fi
}

# A script of the tree, run with bash: it parses, and what it is given is what it takes.
check_script() {
  local script
  script=$(resolve "$cwd" "${1:-}")
  [ -f "$script" ] || { fail "no script ${1:-}"; return; }
  bounded 10 bash -n "$script" || fail "${1:-} does not parse"
  case ${script#"$root"/} in
    scripts/test.sh) check_ctest "${@:2}" ;;
    bench/run.sh) check_driver "${@:2}" ;;
    *) check_script_options "$script" "${@:2}" ;;
  esac
}

# One command between "&&"s, run in cwd; a "cd" changes cwd for the rest of the line.
cwd=""
check_step() {
  local words=("$@")
  while [ ${#words[@]} -gt 0 ] && [[ "${words[0]}" =~ ^([A-Za-z_][A-Za-z0-9_]*)= ]]; do
    local name=${BASH_REMATCH[1]}
    # The program's own variables are read by the tests, the bench or the scripts; any other
    # is the system's or a tool's.
    if [[ "$name" == ORVANDO_* ]]; then
      grep -rqF --include='*.sh' --include='*.cpp' --include='*.h' --include='*.txt' --include='*.cmake' \
        -- "$name" "$root/scripts" "$root/tests" "$root/bench" "$root/cmake" "$root/CMakeLists.txt" \
        || fail "nothing reads the variable $name"
    fi
    words=("${words[@]:1}")
  done
  [ "${words[0]:-}" = sudo ] && words=("${words[@]:1}")
  [ ${#words[@]} -gt 0 ] || { fail "no command"; return; }
  local command=${words[0]}
  local args=("${words[@]:1}")
  case $command in
    cd)
      [ ${#args[@]} -eq 1 ] || { fail "cd takes one folder"; return 1; }
      local dir
      dir=$(resolve "$cwd" "${args[0]}")
      [ -d "$dir" ] || { fail "no folder ${args[0]:-}"; return 1; }
      cwd=$dir ;;
    bash) check_script "${args[@]}" ;;
    */*.sh) check_script "$command" "${args[@]}" ;;
    ctest)
      [ "$cwd" = "$build" ] || { fail "ctest runs in the build folder"; return; }
      check_ctest "${args[@]}" ;;
    cmake) check_cmake "$cwd" "${args[@]}" ;;
    apt | apt-get) check_apt "${args[@]}" ;;
    man)
      local page
      for page in "${args[@]}"; do
        install_build "$build" /usr || continue
        [ -f "$installed/usr/share/man/man1/$page.1.gz" ] || fail "the install holds no manual page $page(1)"
      done ;;
    */*) check_executable "$(resolve "$cwd" "$command")" "${args[@]}" ;;
    *) fail "no check for the command $command" ;;
  esac
  return 0
}

checked=0
for file in "${files[@]}"; do
  [ -f "$file" ] || { where=$file; fail "no such document"; continue; }
  while IFS=$'\t' read -r number line; do
    where="${file#"$root"/}:$number: $line"
    checked=$((checked + 1))
    before=$failures
    if [[ "$line" =~ [\$\`\;\|\<\>] ]]; then
      fail "no check for commands with substitutions, lists, pipes or redirections"
      continue
    fi
    # Quoting as the shell reads it, without globbing; "&&" stays a word of its own.
    set -f
    eval "words=($(sed "s/&&/'\&\&'/g" <<<"$line"))" 2>/dev/null \
      || { set +f; fail "does not parse"; continue; }
    set +f
    cwd=$root
    step=()
    for word in "${words[@]}" "&&"; do
      if [ "$word" = "&&" ]; then
        check_step "${step[@]}" || break
        step=()
      else
        step+=("$word")
      fi
    done
    [ $failures -eq "$before" ] && echo "ok: $where"
  done < <(commands_of "$file")

  # The map of folders in the README names folders that exist.
  if [ "$(basename "$file")" = README.md ]; then
    while read -r folder; do
      where="${file#"$root"/}: folder map: $folder/"
      [ -d "$root/$folder" ] || fail "no folder $folder/ in the tree"
    done < <(sed -n 's|^- `\([A-Za-z0-9_.-]*\)/`.*|\1|p' "$file" | sort -u)
  fi
done

where="documents"
[ $checked -gt 0 ] || fail "no command found in ${files[*]}"
# Every label the build has is named by a command of the documents, when all of them are read.
if [ $every_document -eq 1 ]; then
  while read -r label; do
    [[ " ${named_labels[*]} " == *" $label "* ]] || fail "no command runs the label $label"
  done < <(cd "$build" && bounded 30 ctest --print-labels | sed -n 's/^  \(.*\)$/\1/p')
fi
echo "$checked commands checked, $failures failures"
[ $failures -eq 0 ]
