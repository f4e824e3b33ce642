#!/usr/bin/env python3
"""Runs clang-tidy over the sources a build compiles, ours only.

    tidy.py ROOT BUILD_DIR JOBS LOG

Most of clang-tidy's time goes to the Qt headers each file includes, which it reads and
matches again for every file. So the test and benchmark sources that a folder compiles with
the same options are checked in batches: one file that includes several of them (each one's
main() renamed, so that they stand side by side). A batch that compiles and is clean stands
for its files; any finding at all, or a batch that does not compile, has each of its files
checked alone, and those findings are the ones reported. The library batches that a build
with LEMORA_UNITY_BUILD compiles are checked as they are. Every finding goes to LOG; the exit
status is 1 when there was one.
"""

import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

BATCH_SIZE = 8


def split_command(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def options_of(args, source):
    """The options but the output, the source and the include folders; the include folders."""
    options, includes = [], []
    i = 1
    while i < len(args):
        arg = args[i]
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if arg in ("-c", "-MD", "-MMD") or arg == source:
            i += 1
            continue
        if arg == "-isystem":
            includes.append(tuple(args[i:i + 2]))
            i += 2
            continue
        if arg.startswith("-I"):
            includes.append((arg,))
        else:
            options.append(arg)
        i += 1
    return [args[0]] + options, includes


DECLARED = re.compile(
    r"^(?:(?:struct|class|enum class|enum|union)\s+(\w+)"
    r"|using\s+(\w+)\s*="
    r"|(?!using\b|namespace\b|template\b|return\b|Q_|QTEST_)[\w:<>,\s\*&]*?\b(\w+)\s*[(={\[;])")


def names_of(source):
    """What a source declares at namespace scope, roughly: the names that may clash with
    another's in a batch. Too many is harmless (a smaller batch), too few only makes a batch
    that does not compile, whose files are then checked alone."""
    names = set()
    with open(source, encoding="utf-8", errors="replace") as f:
        for line in f:
            for declared in re.findall(r"Q_DECLARE_METATYPE\((.*)\)", line):
                names.add("metatype " + re.sub(r"\w+::|\s", "", declared))
            if line[:1].isspace() or line.startswith(("#", "/", "}", "{")):
                continue
            match = DECLARED.match(line)
            if match:
                names.add(next(name for name in match.groups() if name))
    # Each one's main() is renamed in its batch.
    return names - {"main"}


def in_batches(members):
    """The members in batches of at most BATCH_SIZE whose names do not clash."""
    batches = []
    for member in members:
        names = names_of(member[0])
        for batch in batches:
            if len(batch[0]) < BATCH_SIZE and not batch[1] & names:
                batch[0].append(member)
                batch[1].update(names)
                break
        else:
            batches.append(([member], set(names)))
    return [members for members, _ in batches]


def main():
    root, build_dir, jobs, log_path = sys.argv[1:5]
    root = os.path.realpath(root)
    build_dir = os.path.realpath(build_dir)
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)

    ours = re.compile(rf"^{re.escape(root)}/(src|tests|bench|resources)/")
    library_batch = re.compile(
        rf"^{re.escape(build_dir)}/src/CMakeFiles/lemora_[a-z0-9]+\.dir/Unity/unity_[0-9]+_cxx\.cxx$")
    single, groups = [], {}
    for entry in entries:
        source = os.path.join(entry["directory"], entry["file"])
        if library_batch.match(source):
            single.append(source)
        elif ours.match(source):
            if re.match(rf"^{re.escape(root)}/(tests|bench)/", source):
                options, includes = options_of(split_command(entry), entry["file"])
                key = (os.path.dirname(source), entry["directory"], tuple(options))
                groups.setdefault(key, []).append((source, includes))
            else:
                single.append(source)

    lint_dir = os.path.join(build_dir, "lint")
    os.makedirs(lint_dir, exist_ok=True)
    batch_entries, batches = [], []
    for (_, directory, options), members in sorted(groups.items()):
        if len(members) == 1:
            single.append(members[0][0])
            continue
        for chunk in in_batches(members):
            if len(chunk) == 1:
                single.append(chunk[0][0])
                continue
            name = os.path.join(lint_dir, f"batch_{len(batches)}.cpp")
            lines = ["// Made by scripts/lint: these sources checked as one.\n"]
            for n, (source, _) in enumerate(chunk):
                lines += [f"#define main lemora_batch_main_{n}\n", f'#include "{source}"\n',
                          "#undef main\n"]
            with open(name, "w", encoding="utf-8") as f:
                f.writelines(lines)
            includes = []
            for _, member_includes in chunk:
                for folder in member_includes:
                    if folder not in includes:
                        includes.append(folder)
            args = list(options) + [arg for folder in includes for arg in folder] + ["-c", name]
            batch_entries.append({"directory": directory, "file": name,
                                  "arguments": args})
            batches.append((name, [source for source, _ in chunk]))
    with open(os.path.join(lint_dir, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(batch_entries, f)

    config = os.path.join(root, ".clang-tidy")
    header_filter = rf"^{re.escape(root)}/(src|tests|bench|resources)/[^ ]*\.(h|cpp)$"
    finding = re.compile(r"(warning|error): ")
    made_by_batching = re.compile(
        r"(/Unity/unity_[0-9]+_cxx\.cxx|/lint/batch_[0-9]+\.cpp):[0-9]+:[0-9]+: (warning|error): "
        r"suspicious #include of file with '\.cpp' extension")

    def tidy(source, database):
        result = subprocess.run(
            ["clang-tidy-14", "-p", database, f"--config-file={config}",
             f"-header-filter={header_filter}", "--quiet", source],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, check=False)
        if result.returncode < 0:
            return f"error: clang-tidy was ended by signal {-result.returncode} on {source}\n"
        output = re.sub(r"\x1b\[[0-9;]*m", "", result.stdout)
        lines = output.splitlines(keepends=True)
        # A finding's line and the lines that show where it is.
        kept, skip = [], 0
        for line in lines:
            if made_by_batching.search(line):
                skip = 3
                continue
            if skip and not finding.search(line):
                skip -= 1
                continue
            skip = 0
            kept.append(line)
        text = "".join(line for line in kept
                       if not re.match(r"^([0-9]+ warnings? generated\.|Suppressed [0-9]+ warnings)", line))
        return text if finding.search(text) else ""

    reports = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=int(jobs)) as pool:
        singles = {pool.submit(tidy, source, build_dir): source for source in single}
        batched = {pool.submit(tidy, name, lint_dir): members for name, members in batches}
        again = []
        for future in concurrent.futures.as_completed(batched):
            if future.result():
                again += [pool.submit(tidy, source, build_dir) for source in batched[future]]
                print("Checking alone, since their batch was not clean:",
                      " ".join(batched[future]))
        for future in list(singles) + again:
            reports.append(future.result())
    found = "".join(reports)
    with open(log_path, "w", encoding="utf-8") as f:
        f.write(found)
    checked = len(single) + sum(len(members) for _, members in batches)
    print(f"clang-tidy: {checked} files in {len(single) + len(batches)} runs")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
