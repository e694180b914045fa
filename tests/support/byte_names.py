"""Names a Linux disk may hold and Windows cannot spell, for the tests.

A name is given in hex as its raw bytes, relative to a folder, b"/" between
folders (CP949 bytes from an old Windows disk, a backslash inside a name).

  byte_names.py place FILE FOLDER HEX      move FILE to FOLDER/<bytes>
  byte_names.py mkdir FOLDER HEX           make the folder FOLDER/<bytes>
  byte_names.py deep FOLDER LEVELS FILE [HEX]
                                           a chain of LEVELS folders of 200
                                           bytes each below FOLDER, deeper than
                                           a Linux path may be, FILE moved to
                                           its bottom; each folder named
                                           <bytes> when given, else d...d
  byte_names.py list FOLDER                every file below FOLDER: its path
                                           (bytes that are not UTF-8 as \\xNN),
                                           a tab, its SHA-256
  byte_names.py tree FOLDER SPEC           make the entries SPEC lists below
                                           FOLDER, one a line: "folder HEX",
                                           "file HEX CONTENTHEX" or "link HEX
                                           TARGETHEX" (a symbolic link)
  byte_names.py files FOLDER SUFFIX        every file below FOLDER whose name
                                           ends in SUFFIX (links not followed):
                                           its path and its bytes, in hex
"""
import hashlib
import os
import sys


def main(argv):
    command = argv[1]
    if command == "place":
        os.rename(os.fsencode(argv[2]), os.path.join(os.fsencode(argv[3]), bytes.fromhex(argv[4])))
    elif command == "mkdir":
        os.mkdir(os.path.join(os.fsencode(argv[2]), bytes.fromhex(argv[3])))
    elif command == "deep":
        # Walked down by relative steps: the whole path is longer than the
        # system takes in one call.
        moved = os.open(argv[4], os.O_RDONLY)
        data = os.read(moved, 1 << 24)
        os.close(moved)
        os.remove(argv[4])
        name = bytes.fromhex(argv[5]) if len(argv) > 5 else b"d" * 200
        os.chdir(argv[2])
        for _ in range(int(argv[3])):
            os.mkdir(name)
            os.chdir(name)
        with open(b"song.mp3", "wb") as song:
            song.write(data)
    elif command == "list":
        root = os.fsencode(argv[2])
        for folder, _, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        digest = hashlib.sha256(f.read()).hexdigest()
                except OSError as error:
                    digest = "unreadable: " + error.strerror
                print(os.path.relpath(path, root).decode("utf-8", "backslashreplace") + "\t" + digest)
    elif command == "tree":
        root = os.fsencode(argv[2])
        with open(argv[3]) as spec:
            for line in spec:
                kind, name, content = (line.split() + [""])[:3]
                path = os.path.join(root, bytes.fromhex(name))
                if kind == "folder":
                    os.makedirs(path, exist_ok=True)
                elif kind == "file":
                    with open(path, "wb") as made:
                        made.write(bytes.fromhex(content))
                elif kind == "link":
                    os.symlink(bytes.fromhex(content), path)
                else:
                    raise SystemExit("unknown entry " + kind)
    elif command == "files":
        root, suffix = os.fsencode(argv[2]), os.fsencode(argv[3])
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(suffix):
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        print(os.path.relpath(path, root).hex() + "\t" + f.read().hex())
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
