#!/usr/bin/python3
"""Real HTTP peers that ask for credentials, for the authentication tests.

    auth_peers.py apache DIR READY   apache2 on 127.0.0.1 serving
        /basic/doc.txt (AuthType Basic) and /digest/doc.txt (AuthType Digest)
    auth_peers.py squid-basic DIR READY, squid-digest DIR READY
        squid as a proxy on 127.0.0.1 asking 407 with that scheme

Everything (configuration, password files, logs) lives in DIR. The user is
"alice" with the password "wonder land" (realm "qv" for Digest). The server
gets a port of its own (ports.serve), written to READY once it listens there;
the script then waits for the server and stops it when terminated.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

from ports import program, serve

USER, PASSWORD, REALM = "alice", "wonder land", "qv"
DOC = "the protected document\n"
CLEANUP = []  # folders to remove when the peer ends


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def apache(d, port):
    mods = "/usr/lib/apache2/modules"
    for sub in ("htdocs/basic", "htdocs/digest", "run"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    write(os.path.join(d, "htdocs/basic/doc.txt"), DOC)
    write(os.path.join(d, "htdocs/digest/doc.txt"), DOC)
    subprocess.run(["htpasswd", "-cbB", os.path.join(d, "htpasswd"), USER, PASSWORD], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ha1 = hashlib.md5(f"{USER}:{REALM}:{PASSWORD}".encode()).hexdigest()
    write(os.path.join(d, "htdigest"), f"{USER}:{REALM}:{ha1}\n")
    modules = ["mpm_prefork", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic", "auth_digest"]
    conf = "".join(f"LoadModule {m}_module {mods}/mod_{m}.so\n" for m in modules)
    conf += f"""ServerRoot "{d}"
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
PidFile "{d}/run/apache.pid"
DefaultRuntimeDir "{d}/run"
Mutex file:{d}/run default
ErrorLog "{d}/error.log"
LogLevel info
CustomLog "{d}/access.log" "%r %>s"
DocumentRoot "{d}/htdocs"
KeepAlive On
<Directory "{d}/htdocs">
  Require all granted
</Directory>
<Location /basic>
  AuthType Basic
  AuthName "{REALM}"
  AuthBasicProvider file
  AuthUserFile "{d}/htpasswd"
  Require valid-user
</Location>
<Location /digest>
  AuthType Digest
  AuthName "{REALM}"
  AuthDigestDomain /digest/
  AuthDigestProvider file
  AuthUserFile "{d}/htdigest"
  Require valid-user
</Location>
"""
    write(os.path.join(d, "apache.conf"), conf)
    return [program("apache2"), "-X", "-f", os.path.join(d, "apache.conf")]


def squid(d, port, scheme):
    # Squid leaves root for its own user, which must reach every file it
    # opens: the test's folder may sit below a folder only root can enter
    # (a clone in a private temp folder), so squid's files live in a folder
    # of their own under the system's temp folder, removed at the end.
    d = tempfile.mkdtemp(prefix="qv-squid-")
    os.chmod(d, 0o777)
    CLEANUP.append(d)
    if scheme == "basic":
        subprocess.run(["htpasswd", "-cbB", os.path.join(d, "passwd"), USER, PASSWORD], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.chmod(os.path.join(d, "passwd"), 0o644)
        auth = f"auth_param basic program /usr/lib/squid/basic_ncsa_auth {d}/passwd\nauth_param basic realm {REALM}\n"
    else:
        write(os.path.join(d, "passwd"), f"{USER}:{PASSWORD}\n")
        auth = (f"auth_param digest program /usr/lib/squid/digest_file_auth {d}/passwd\n"
                f"auth_param digest realm {REALM}\nauth_param digest nonce_garbage_interval 5 minutes\n")
    conf = auth + f"""http_port 127.0.0.1:{port}
pid_filename {d}/squid.pid
cache_log {d}/cache.log
access_log stdio:{d}/access.log
cache deny all
cache_mem 8 MB
coredump_dir {d}
shutdown_lifetime 0 seconds
acl authed proxy_auth REQUIRED
http_access allow authed
http_access deny all
"""
    write(os.path.join(d, "squid.conf"), conf)
    return [program("squid"), "-N", "-f", os.path.join(d, "squid.conf")]


def main():
    kind, d, ready = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    os.makedirs(d, exist_ok=True)
    try:
        status = serve(lambda port: apache(d, port) if kind == "apache" else squid(d, port, kind.split("-", 1)[1]),
                       ready)
    finally:
        for folder in CLEANUP:
            shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)


if __name__ == "__main__":
    main()
