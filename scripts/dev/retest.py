#!/usr/bin/env python3
"""Arranges tests/ after the source tree, by rules, so that it can be run
again on a later tree.

Run from the repository root on a clean work tree:

    scripts/dev/retest.py [--dry-run]

It moves (git mv) the helpers the tests share into tests/support/, each
tests/test_*.cpp into the folder of what it tests (FOLDERS below), gives
each folder a CMakeLists.txt with the statements of its tests taken out of
tests/CMakeLists.txt (comments and order kept, paths re-based on the
folder), and rewrites every tests/<moved file> path elsewhere in the tree.
A file or statement the rules do not place stops it before anything is
changed. Once tests/ is arranged it does nothing.
"""

import argparse
import fnmatch
import os
import re
import subprocess
import sys

TESTS = "tests"
SUPPORT = "support"

# Test folders in the order tests/CMakeLists.txt adds them: the folder, the
# heading of its CMakeLists.txt, and the names (file or test names without
# their extension) placed there. A name none of them holds is tried against
# PATTERNS in their order: the first that fits wins.
FOLDERS = [
    ("common", "The agent library and the common library: paths, configuration, queue, log,\n"
               "# objects and the object kit, registry, groups, the agent skeleton and loop.",
     ["test_lib", "test_log", "test_obj", "test_objdump", "test_objkit", "objkit_misuse",
      "test_objstore", "test_miscobj", "test_traprules", "test_paths", "test_queue",
      "test_registry", "test_vipclib", "test_vlxconf", "test_vrnoid", "test_groups"]),
    ("mib", "The MIB catalogue as the agents use it.",
     ["test_catalogue"]),
    ("platform", "The platform layer over the simulated platform.",
     ["test_platform_sim", "test_sim_families", "test_drvcalls", "test_romcall", "test_pcibios"]),
    ("firmware", "The firmware library: environment variables and the PCI slot table.",
     ["test_ev", "test_array_pcislots"]),
    ("peer", "The Peer Managers: configuration, start-up, the mail loop, requests, sets,\n"
             "# lookups, the MIB tables and the traps out.",
     ["test_mibdefs", "test_rqbtrap", "test_snmpconf", "test_snmptrap", "test_trapvars"]),
    ("extension", "The snmpd module.", []),
    ("health", "The health agent (vitalsd).", ["test_vitalsd"]),
    ("stdeq", "The standard equipment agent (hwinventd).", ["test_hwinventd"]),
    ("array", "The drive array agent (arraywatchd).", []),
    ("fibre", "The fibre channel array agent (fibrewatchd).", ["test_fibrewatchd"]),
    ("board", "The board agent (mgmtboardd).", []),
    ("e2e", "End to end: the agent programs with the Peer Managers, snmpd with our module\n"
            "# and the command-line tools; the demo.",
     ["test_trap_e2e", "test_fibrewatchd_snmp", "test_arraywatchd", "test_mgmtboardd",
      "test_peer_snmpd", "test_chain", "test_agent_ends", "test_hostile_agents",
      "demo_interrupt", "demo_check_changed"]),
]

PATTERNS = [
    ("*_e2e", "e2e"), ("demo_*", "e2e"),
    ("test_agent_*", "common"),
    ("test_platform_*", "platform"), ("test_sim_*", "platform"),
    ("test_peer_*", "peer"),
    ("test_ext_*", "extension"),
    ("test_health_*", "health"),
    ("test_stdeq_*", "stdeq"),
    ("test_array_*", "array"),
    ("test_fca_*", "fibre"),
    ("test_board_*", "board"),
]

# What stays in tests/ as it is.
STAYING = {"CMakeLists.txt", "run_all.sh", "bench", "fuzz", "stub_agent", "tools", "chain"}
# The shared helpers: every header, the non-test sources, CMake scripts and
# the snmp/ support library.
SUPPORT_DIRS = {"snmp"}
SUPPORT_NAMES = {"test_main.cpp"}

INCLUDE_VAR = "VLX_TEST_INCLUDE_DIRS"
INCLUDE_SET = ("# Where every test program and the programs beside them find the helpers the\n"
               "# tests share (support/) and the parts of bench/, chain/ and fuzz/.\n"
               "set(%s ${CMAKE_CURRENT_SOURCE_DIR}/%s ${CMAKE_CURRENT_SOURCE_DIR})\n"
               % (INCLUDE_VAR, SUPPORT))

BLOCKS = {"foreach": "endforeach", "if": "endif", "function": "endfunction",
          "macro": "endmacro", "while": "endwhile", "block": "endblock"}
NEUTRAL = {"set", "list", "string", "math", "get_filename_component", "message"}
DEFINING = {"add_executable", "add_library", "add_test"}


class Stop(Exception):
    pass


def run(*args, capture=True):
    r = subprocess.run(args, check=True, text=True, stdout=subprocess.PIPE if capture else None)
    return r.stdout if capture else ""


def stem(name):
    return name.split(".", 1)[0]


def folder_of(name):
    """The test folder a file or test name belongs to, or None."""
    s = stem(name)
    for folder, _, exact in FOLDERS:
        if s in exact:
            return folder
    for pattern, folder in PATTERNS:
        if fnmatch.fnmatchcase(s, pattern):
            return folder
    return None


# ---- the plan of moves ------------------------------------------------------

def plan_moves(entries):
    """Maps every moved entry of tests/ (a name) to its new path under tests/."""
    moves, unplaced = {}, []
    for e in sorted(entries):
        path = os.path.join(TESTS, e)
        if e in STAYING:
            continue
        if os.path.isdir(path):
            if e in SUPPORT_DIRS:
                moves[e] = SUPPORT + "/" + e
            else:
                unplaced.append(e + "/")
            continue
        folder = folder_of(e)
        if e in SUPPORT_NAMES:
            moves[e] = SUPPORT + "/" + e
        elif e.endswith(".cpp") and e.startswith("test_"):
            if folder is None:
                unplaced.append(e)
            else:
                moves[e] = folder + "/" + e
        elif folder is not None:
            moves[e] = folder + "/" + e
        elif e.endswith((".h", ".cpp", ".cmake")):
            moves[e] = SUPPORT + "/" + e
        else:
            unplaced.append(e)
    if unplaced:
        raise Stop("no rule places these in tests/ (add them to FOLDERS or STAYING in %s):\n  %s"
                   % (sys.argv[0], "\n  ".join(unplaced)))
    return moves


def expand_moves(moves):
    """Old path under tests/ -> new path under tests/, for every file (the
    files of moved directories included) and every moved directory."""
    paths = {}
    for old, new in moves.items():
        paths[old] = new
        full = os.path.join(TESTS, old)
        if os.path.isdir(full):
            for f in run("git", "ls-files", full).split():
                rel = os.path.relpath(f, TESTS)
                paths[rel] = new + rel[len(old):]
    return paths


# ---- reading CMake ----------------------------------------------------------

class Cmd:
    """One command: its name, its arguments (text, offset, quoted) relative to
    the start of its text, and the lines it spans."""

    def __init__(self, name, text, args, first, last):
        self.name, self.text, self.args, self.first, self.last = name, text, args, first, last
        self.body, self.end = [], None  # blocks: inner units and the closing command

    def words(self):
        return [a for a, _, _ in self.args]


class Unit:
    """A command (or block) with the comment lines right above it."""

    def __init__(self, comments, cmd):
        self.comments, self.cmd = comments, cmd


def parse_cmake(text, where):
    """The file's top-level items: Unit, "blank" or a loose comment line."""
    lines = text.splitlines(keepends=True)
    items, i = [], 0
    while i < len(lines):
        stripped = lines[i].strip()
        if not stripped:
            items.append("blank")
            i += 1
        elif stripped.startswith("#"):
            if stripped.startswith("#["):
                raise Stop("%s:%d: bracket comments are not handled" % (where, i + 1))
            items.append(lines[i])
            i += 1
        else:
            cmd, i = read_command(lines, i, where)
            items.append(cmd)
    return nest(attach_comments(items), where)


def read_command(lines, i, where):
    m = re.match(r"\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(", lines[i])
    if not m:
        raise Stop("%s:%d: not a command: %s" % (where, i + 1, lines[i].rstrip()))
    first = i
    text = lines[i]
    pos, depth, args, cur, cur_start, quoted = m.end(), 1, [], None, 0, False
    while True:
        while pos >= len(text):
            i += 1
            if i >= len(lines):
                raise Stop("%s:%d: unclosed command" % (where, first + 1))
            text += lines[i]
        c = text[pos]
        if c == '"':
            end = pos + 1
            while True:
                while end + 1 >= len(text):
                    i += 1
                    if i >= len(lines):
                        raise Stop("%s:%d: unclosed quote" % (where, first + 1))
                    text += lines[i]
                if text[end] == "\\":
                    end += 2
                    continue
                if text[end] == '"':
                    break
                end += 1
            if cur is None and text[end + 1] in " \t\n)":
                args.append((text[pos + 1:end], pos + 1, True))
            else:
                # A quote inside an unquoted argument (NAME="value") is part of it.
                if cur is None:
                    cur, cur_start = "", pos
                cur += text[pos:end + 1]
            pos = end + 1
            continue
        if c == "#" and cur is None:
            nl = text.find("\n", pos)
            pos = len(text) if nl < 0 else nl
            continue
        if c in " \t\n" or (c == ")" and depth == 1):
            if cur is not None:
                args.append((cur, cur_start, False))
                cur = None
            if c == ")":
                break
            pos += 1
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if cur is None:
            cur, cur_start = "", pos
        cur += c
        pos += 1
    rest = text[pos + 1:]
    if rest.strip() and not rest.strip().startswith("#"):
        raise Stop("%s:%d: more than one command on a line" % (where, i + 1))
    return Cmd(m.group(1).lower(), text, args, first, i), i + 1


def attach_comments(items):
    out, pending = [], []
    for it in items:
        if isinstance(it, Cmd):
            out.append(Unit(pending, it))
            pending = []
        elif it == "blank":
            out.extend(pending)
            pending = []
            out.append("blank")
        else:
            pending.append(it)
    out.extend(pending)
    return out


def nest(items, where):
    stack, top = [], []
    for it in items:
        target = stack[-1].cmd.body if stack else top
        if isinstance(it, Unit):
            name = it.cmd.name
            if name in BLOCKS.values():
                if not stack or BLOCKS[stack[-1].cmd.name] != name:
                    raise Stop("%s:%d: %s without its opening" % (where, it.cmd.first + 1, name))
                block = stack.pop()
                block.cmd.end = it
                continue
            target.append(it)
            if name in BLOCKS:
                stack.append(it)
        else:
            target.append(it)
    if stack:
        raise Stop("%s: %s not closed" % (where, stack[-1].cmd.name))
    return top


# ---- placing statements -----------------------------------------------------

def name_regex(word):
    """A target or test name that still holds ${var}: a regex of its values."""
    parts = re.split(r"\$\{[^}]*\}", word)
    if not "".join(parts):
        raise Stop("cannot tell which target %s names" % word)
    return re.compile("^" + "[^ ]+".join(re.escape(p) for p in parts) + "$")


class Placer:
    """Places commands by the test sources they name, and later commands by
    the targets and tests those defined."""

    def __init__(self, paths):
        self.paths = paths
        self.names = {}     # target or test name (loops expanded) -> folder
        self.patterns = []  # (regex, folder) for names of unknown values

    def lookup(self, word, loopvars):
        found = set()
        for v in expand(word, loopvars):
            if v in self.names:
                found.add(self.names[v])
            elif "${" in v and re.sub(r"\$\{[^}]*\}", "", v):
                rx = name_regex(v)
                found |= {f for n, f in self.names.items() if rx.match(n)}
            found |= {f for r, f in self.patterns if r.match(v)}
        return found

    def sources(self, cmd, loopvars):
        """Folders of the test sources and scripts a command names."""
        folders = set()
        for w in cmd.words():
            if not re.search(r"\.(cpp|sh)$", w):
                continue
            for v in expand(w, loopvars):
                for prefix in ("${PROJECT_SOURCE_DIR}/%s/" % TESTS, "${CMAKE_CURRENT_SOURCE_DIR}/"):
                    if v.startswith(prefix):
                        v = v[len(prefix):]
                new = self.paths.get(v)
                if new and not new.startswith(SUPPORT + "/"):
                    folders.add(new.split("/", 1)[0])
        return folders

    def place(self, unit, loopvars):
        """The folder of one command (not a block), or None for tests/."""
        cmd = unit.cmd
        words = cmd.words()
        name = cmd.name
        folders = self.sources(cmd, loopvars)
        if name == "add_test" and "NAME" in words:
            for test in expand(words[words.index("NAME") + 1], loopvars):
                f = folder_of(test)
                if f:
                    folders.add(f)
        if not folders and words:
            if name == "set_tests_properties":
                names = words[:words.index("PROPERTIES")] if "PROPERTIES" in words else words
                for n in names:
                    folders |= self.lookup(n, loopvars)
            elif name not in NEUTRAL and name != "find_package":
                folders |= self.lookup(words[0], loopvars)
        if len(folders) > 1:
            raise Stop("tests/CMakeLists.txt:%d: %s names tests of %s"
                       % (cmd.first + 1, name, ", ".join(sorted(folders))))
        return folders.pop() if folders else None

    def record(self, unit, folder, loopvars):
        """The targets and tests a command placed in a folder defines."""
        cmd = unit.cmd
        words = cmd.words()
        if folder is None or not words:
            return
        if cmd.name == "add_test" and "NAME" in words:
            defined = words[words.index("NAME") + 1]
        elif cmd.name in DEFINING or re.match(r"vlx_\w*test$", cmd.name):
            defined = words[0]
        else:
            return
        for v in expand(defined, loopvars):
            if "${" in v:
                self.patterns.append((name_regex(v), folder))
            else:
                self.names[v] = folder


def expand(word, loopvars):
    values = [word]
    for var, items in loopvars.items():
        ref = "${%s}" % var
        if any(ref in v for v in values) and items is not None:
            values = [v.replace(ref, it) for v in values for it in items]
    return values


def loop_items(cmd):
    """foreach(var a b c), foreach(var IN ITEMS ...) and foreach(var IN LISTS
    VLX_FAMILIES): var -> its values; other lists: var -> None (unknown)."""
    w = cmd.words()
    if cmd.name != "foreach" or not w:
        return {}
    if len(w) > 1 and w[1] == "IN":
        if len(w) > 2 and w[2] == "ITEMS":
            return {w[0]: w[3:]}
        if w[2:] == ["LISTS", "VLX_FAMILIES"]:
            return {w[0]: families()}
        return {w[0]: None}
    return {w[0]: w[1:]}


def families():
    with open("CMakeLists.txt") as f:
        m = re.search(r"^set\(VLX_FAMILIES ([\w ]+)\)", f.read(), re.M)
    if not m:
        raise Stop("CMakeLists.txt: no set(VLX_FAMILIES ...)")
    return m.group(1).split()


def split_units(units, placer, loopvars, where):
    """Each unit's folder, blocks split per folder: a list of (folder, item)
    where item is a Unit, a loose comment line or "blank"; folder None for
    tests/. A block whose statements go to one folder goes there whole; a
    block with statements for several folders is copied to each with its
    statements and its neutral ones."""
    out = []
    for it in units:
        if not isinstance(it, Unit):
            out.append((None, it))
            continue
        cmd = it.cmd
        if cmd.name in ("function", "macro"):
            out.append((None, it))
            continue
        if cmd.name not in BLOCKS:
            f = placer.place(it, loopvars)
            placer.record(it, f, loopvars)
            out.append((f, it))
            continue
        inner_vars = dict(loopvars)
        inner_vars.update(loop_items(cmd))
        inner = split_units(cmd.body, placer, inner_vars, where)
        folders = {f for f, u in inner if f is not None}
        if not folders:
            out.append((None, it))
            continue
        if len(folders) == 1:
            f = folders.pop()
            for g, u in inner:
                if g is None and isinstance(u, Unit) and u.cmd.name not in NEUTRAL:
                    placer.record(u, f, inner_vars)
            out.append((f, Unit(it.comments, rebuild(cmd, [u for _, u in inner]))))
            continue
        for f in sorted(folders, key=order):
            body = []
            for g, u in inner:
                if g == f or (g is None and not (isinstance(u, Unit) and u.cmd.name not in NEUTRAL)):
                    body.append(u)
                elif g is None:
                    raise Stop("%s:%d: %s in a block of tests of %s" % (
                        where, u.cmd.first + 1, u.cmd.name, ", ".join(sorted(folders))))
            out.append((f, Unit(it.comments, rebuild(cmd, body))))
    return out


def rebuild(cmd, body):
    c = Cmd(cmd.name, cmd.text, cmd.args, cmd.first, cmd.last)
    c.body, c.end = body, cmd.end
    return c


def order(folder):
    return [f for f, _, _ in FOLDERS].index(folder)


# ---- writing CMake ----------------------------------------------------------

def rewrite_cmd(cmd, folder, paths, loopvars, in_function):
    """The command's text with its paths re-based: relative sources on the
    folder the command now runs in, ${CMAKE_CURRENT_SOURCE_DIR} as an include
    directory on the tests' include directories (in a function it is the
    caller's folder, so nothing else may use it there)."""
    text, edits = cmd.text, []
    here = os.path.join(TESTS, folder or "")
    for word, off, quoted in cmd.args:
        new = None
        is_file = not quoted and "$" not in word and re.search(r"\.(cpp|h|cmake|sh)$", word)
        if cmd.name == "target_include_directories" and word == "${CMAKE_CURRENT_SOURCE_DIR}":
            new = "${%s}" % INCLUDE_VAR
        elif "${CMAKE_CURRENT_SOURCE_DIR}" in word and in_function:
            raise Stop("tests/CMakeLists.txt:%d: ${CMAKE_CURRENT_SOURCE_DIR} in a function"
                       % (cmd.first + 1))
        elif word.startswith("${CMAKE_CURRENT_SOURCE_DIR}/"):
            rel = word[len("${CMAKE_CURRENT_SOURCE_DIR}/"):]
            if folder is not None or rel in paths:
                new = "${PROJECT_SOURCE_DIR}/%s/%s" % (TESTS, rel)
        elif is_file and in_function:
            # Relative sources in a function are the caller's.
            if not os.path.isfile(os.path.join(TESTS, word)):
                raise Stop("tests/CMakeLists.txt:%d: %s is no file of tests/" % (cmd.first + 1, word))
            new = "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/" + paths.get(word, word)
        elif is_file and word in paths:
            new = os.path.relpath(os.path.join(TESTS, paths[word]), here)
        elif is_file and folder:
            if not os.path.isfile(os.path.join(TESTS, word)):
                raise Stop("tests/CMakeLists.txt:%d: %s is no file of tests/" % (cmd.first + 1, word))
            new = os.path.relpath(os.path.join(TESTS, word), here)
        elif not quoted and "${" in word and word.endswith(".cpp") and folder:
            for v in expand(word, loopvars):
                if "${" in v:
                    raise Stop("tests/CMakeLists.txt:%d: cannot tell where %s lies"
                               % (cmd.first + 1, word))
                if paths.get(v, v).split("/")[0] != folder:
                    raise Stop("tests/CMakeLists.txt:%d: %s is not in %s/" % (cmd.first + 1, v, folder))
        if new is not None and new != word:
            edits.append((off, off + len(word), new))
    for start, end, new in sorted(edits, reverse=True):
        text = text[:start] + new + text[end:]
    return text


def emit(unit, folder, paths, loopvars, in_function=False):
    out = "".join(unit.comments)
    cmd = unit.cmd
    out += rewrite_cmd(cmd, folder, paths, loopvars, in_function)
    if cmd.name in BLOCKS:
        inner_vars = dict(loopvars)
        inner_vars.update(loop_items(cmd))
        inner_fn = in_function or cmd.name in ("function", "macro")
        for it in cmd.body:
            out += emit(it, folder, paths, inner_vars, inner_fn) if isinstance(it, Unit) else \
                ("\n" if it == "blank" else it)
        out += emit(cmd.end, folder, paths, inner_vars, inner_fn)
    return out


def tidy(text):
    text = re.sub(r"\n{3,}", "\n\n", text)
    return text.strip("\n") + "\n"


def arrange_cmake(paths):
    where = "tests/CMakeLists.txt"
    with open(os.path.join(TESTS, "CMakeLists.txt")) as f:
        top = parse_cmake(f.read(), where)
    placer = Placer(paths)
    placed = split_units(top, placer, {}, where)
    staying, folders = [], {}
    for f, it in placed:
        if f is None:
            staying.append(it)
        else:
            folders.setdefault(f, []).append(it)
    files = {}
    text = ""
    for i, it in enumerate(staying):
        if isinstance(it, Unit):
            text += emit(it, None, paths, {})
        else:
            text += "\n" if it == "blank" else it
    # The include directories first, after find_package/include at the top.
    lines = text.splitlines(keepends=True)
    at = 0
    while at < len(lines) and re.match(r"\s*(find_package|include)\s*\(", lines[at]):
        at += 1
    text = "".join(lines[:at]) + "\n" + INCLUDE_SET + "".join(lines[at:])
    text += "\n# The tests, one folder per library and agent, and the end-to-end tests.\n"
    for f in sorted(folders, key=order):
        text += "add_subdirectory(%s)\n" % f
    files[os.path.join(TESTS, "CMakeLists.txt")] = tidy(text)
    for f, units in folders.items():
        heading = dict((n, h) for n, h, _ in FOLDERS)[f]
        body = "# %s\n" % heading
        for it in units:
            piece = emit(it, f, paths, {}) if isinstance(it, Unit) else ("\n" if it == "blank" else it)
            if isinstance(it, Unit) and it.comments:
                body += "\n"
            body += piece
        files[os.path.join(TESTS, f, "CMakeLists.txt")] = tidy(body)
    return files, placer.names


def staying_cmake(paths):
    """The CMakeLists.txt of folders that stay: an include directory of
    tests/ becomes the tests' include directories."""
    files = {}
    for d in sorted(STAYING):
        p = os.path.join(TESTS, d, "CMakeLists.txt")
        if not os.path.isfile(p):
            continue
        with open(p) as f:
            text = f.read()
        new = re.sub(r"\$\{PROJECT_SOURCE_DIR\}/%s(?=[\s)])" % TESTS, "${%s}" % INCLUDE_VAR, text)
        if new != text:
            files[p] = new
    return files


# ---- paths elsewhere --------------------------------------------------------

def path_rewriter(paths, targets):
    """tests/<old> -> tests/<new> for every moved file and directory, and
    tests/<target> -> tests/<folder>/<target> for the moved test programs
    (the build tree's paths)."""
    names = sorted(paths, key=len, reverse=True)
    alt = "|".join(re.escape(n) for n in names)
    rx = re.compile(r"(?<![\w.-])%s/(%s)(?![\w.])" % (TESTS, alt))
    trx = None
    if targets:
        talt = "|".join(re.escape(t) for t in sorted(targets, key=len, reverse=True))
        trx = re.compile(r"((?:\bbuild[\w-]*|\$\{?\w+\}?|\")/%s/)(%s)(?![\w./-])" % (TESTS, talt))

    def fix(text):
        text = rx.sub(lambda m: "%s/%s" % (TESTS, paths[m.group(1)]), text)
        if trx:
            text = trx.sub(lambda m: "%s%s/%s" % (m.group(1), targets[m.group(2)], m.group(2)), text)
        return text
    return fix


def is_text(path):
    try:
        with open(path, "rb") as f:
            return b"\0" not in f.read(8192)
    except OSError:
        return False


# ---- main -------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--dry-run", action="store_true", help="print the moves, change nothing")
    opts = ap.parse_args()
    if not os.path.isfile(os.path.join(TESTS, "CMakeLists.txt")) or not os.path.isdir(".git") \
            and not os.path.isfile(".git"):
        raise Stop("run it from the repository root")
    entries = os.listdir(TESTS)
    if os.path.isdir(os.path.join(TESTS, SUPPORT)):
        left = [e for e in entries if e.startswith("test_") and e.endswith(".cpp")]
        if left:
            raise Stop("tests/ is arranged already, but these are not in a folder: %s" % " ".join(left))
        print("tests/ is arranged already: nothing to do")
        return
    if not opts.dry_run and run("git", "status", "--porcelain"):
        raise Stop("the work tree is not clean")
    moves = plan_moves(entries)
    paths = expand_moves(moves)
    files, targets = arrange_cmake(paths)
    files.update(staying_cmake(paths))
    fix = path_rewriter(paths, targets)
    moved_from = {os.path.join(TESTS, o) for o in paths}
    others = {}
    for f in run("git", "ls-files").split("\n"):
        if not f or f in files or f == os.path.relpath(__file__) or not is_text(f):
            continue
        with open(f, encoding="utf-8", errors="surrogateescape") as fh:
            text = fh.read()
        new = fix(text)
        if new != text:
            dest = f
            if f in moved_from:
                dest = os.path.join(TESTS, paths[os.path.relpath(f, TESTS)])
            others[dest] = new
    for p in list(files):
        files[p] = fix(files[p])

    if opts.dry_run:
        for old in sorted(moves, key=lambda o: (moves[o].split("/")[0], o)):
            print("git mv tests/%s tests/%s" % (old, moves[old]))
        for p in sorted(files):
            print("\n==== %s\n%s" % (p, files[p]), end="")
        for p in sorted(others):
            print("paths fixed in %s" % p)
        return
    for d in sorted({n.split("/")[0] for n in moves.values()}):
        os.makedirs(os.path.join(TESTS, d), exist_ok=True)
    for old, new in sorted(moves.items()):
        run("git", "mv", os.path.join(TESTS, old), os.path.join(TESTS, new))
    for p, text in list(files.items()) + list(others.items()):
        with open(p, "w", encoding="utf-8", errors="surrogateescape") as fh:
            fh.write(text)
    run("git", "add", "-A", TESTS, *others.keys())
    print("moved %d entries into %d folders; now configure and build afresh"
          % (len(moves), len({n.split("/")[0] for n in moves.values()})))


if __name__ == "__main__":
    try:
        main()
    except Stop as e:
        print("retest: %s" % e, file=sys.stderr)
        sys.exit(1)
