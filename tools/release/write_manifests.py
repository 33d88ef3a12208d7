#!/usr/bin/env python3
"""Writes the Scoop manifest and the winget manifests for one release zip.

    write_manifests.py FOLDER VERSION OWNER/REPOSITORY ZIP

FOLDER receives focusgate.json (Scoop) and winget/OWNER.Focusgate.yaml,
.installer.yaml and .locale.en-US.yaml (winget's multi-file form: version, installer,
default locale). Both point at the zip as the tag vVERSION's release asset and carry
its SHA-256, read from the zip itself. Every manifest is read back (the winget ones by
a YAML parser) and checked against its format's rules: the required fields and the
patterns of the published schemas (winget's 1.10.0, Scoop's); any rule broken stops
with a message and exit code 1.
"""
import hashlib
import json
import os
import re
import sys

import yaml

WINGET_MANIFEST_VERSION = "1.10.0"
LOCALE = "en-US"
LICENSE = "MIT"
SHORT_DESCRIPTION = ("Switches the Sablewren Voice Changer on while a chosen application "
                     "is in the foreground, and off while anything else is.")
PROGRAM = "Focusgate.exe"

# From winget's manifest schema 1.10.0.
WINGET_IDENTIFIER = re.compile(r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$')
WINGET_VERSION = re.compile(r'^[^\\/:\*\?"<>\|\x01-\x1f]+$')
SHA256 = re.compile(r"^[A-Fa-f0-9]{64}$")
# GitHub's rules for an owner (letters, digits, single hyphens inside) and a repository.
GITHUB_OWNER = re.compile(r"^[A-Za-z0-9](?:[A-Za-z0-9]|-(?=[A-Za-z0-9])){0,38}$")
GITHUB_REPOSITORY = re.compile(r"^[A-Za-z0-9._-]{1,100}$")


def fail(message):
    print(f"write_manifests.py: {message}", file=sys.stderr)
    sys.exit(1)


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for block in iter(lambda: source.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def yaml_document(schema, fields):
    """A YAML file of top-level scalars and the lists given, every text quoted (JSON
    strings are YAML's double-quoted scalars), so no version reads as a number."""
    lines = [f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{schema}.{WINGET_MANIFEST_VERSION}.schema.json"]
    for key, value in fields:
        lines.extend(yaml_field(key, value, 0))
    return "\n".join(lines) + "\n"


def yaml_field(key, value, indent):
    pad = " " * indent
    if isinstance(value, list):
        lines = [f"{pad}{key}:"]
        for item in value:
            for position, (inner_key, inner_value) in enumerate(item):
                lines.append(f"{pad}{'- ' if position == 0 else '  '}{inner_key}: {json.dumps(inner_value)}")
        return lines
    return [f"{pad}{key}: {json.dumps(value)}"]


def winget_manifests(identifier, version, owner, homepage, url, sha256):
    common = [("PackageIdentifier", identifier), ("PackageVersion", version)]
    return {
        f"{identifier}.yaml": yaml_document("version", common + [
            ("DefaultLocale", LOCALE),
            ("ManifestType", "version"),
            ("ManifestVersion", WINGET_MANIFEST_VERSION),
        ]),
        f"{identifier}.installer.yaml": yaml_document("installer", common + [
            ("InstallerType", "zip"),
            ("NestedInstallerType", "portable"),
            ("NestedInstallerFiles", [[("RelativeFilePath", PROGRAM), ("PortableCommandAlias", "focusgate")]]),
            ("MinimumOSVersion", "10.0.0.0"),
            ("Installers", [[("Architecture", "x64"), ("InstallerUrl", url), ("InstallerSha256", sha256.upper())]]),
            ("ManifestType", "installer"),
            ("ManifestVersion", WINGET_MANIFEST_VERSION),
        ]),
        f"{identifier}.locale.{LOCALE}.yaml": yaml_document("defaultLocale", common + [
            ("PackageLocale", LOCALE),
            ("Publisher", owner),
            ("PublisherUrl", f"https://github.com/{owner}"),
            ("PackageName", "Focusgate"),
            ("PackageUrl", homepage),
            ("License", LICENSE),
            ("LicenseUrl", f"{homepage}/blob/main/LICENSE"),
            ("ShortDescription", SHORT_DESCRIPTION),
            ("ManifestType", "defaultLocale"),
            ("ManifestVersion", WINGET_MANIFEST_VERSION),
        ]),
    }


def scoop_manifest(version, homepage, url, sha256, repository):
    tagged_url = f"https://github.com/{repository}/releases/download/v$version/Focusgate-$version-win64.zip"
    return {
        "version": version,
        "description": SHORT_DESCRIPTION,
        "homepage": homepage,
        "license": LICENSE,
        "architecture": {"64bit": {"url": url, "hash": sha256}},
        "bin": PROGRAM,
        "shortcuts": [[PROGRAM, "Focusgate"]],
        "checkver": {"github": homepage},
        "autoupdate": {"architecture": {"64bit": {"url": tagged_url}}},
    }


def require(document, keys, where):
    missing = [key for key in keys if key not in document or document[key] in ("", [], None)]
    if missing:
        fail(f"{where}: missing {', '.join(missing)}")


def check_winget(files, identifier, version, url, sha256):
    documents = {name: yaml.safe_load(text) for name, text in files.items()}
    kinds = {document.get("ManifestType"): (name, document) for name, document in documents.items()}
    if set(kinds) != {"version", "installer", "defaultLocale"}:
        fail(f"winget: manifest types {sorted(map(str, kinds))}, want version, installer, defaultLocale")
    for name, document in documents.items():
        require(document, ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"], name)
        if document["PackageIdentifier"] != identifier or not WINGET_IDENTIFIER.match(identifier):
            fail(f"{name}: PackageIdentifier {document['PackageIdentifier']!r}")
        if document["PackageVersion"] != version or not WINGET_VERSION.match(version):
            fail(f"{name}: PackageVersion {document['PackageVersion']!r}")
        if document["ManifestVersion"] != WINGET_MANIFEST_VERSION:
            fail(f"{name}: ManifestVersion {document['ManifestVersion']!r}")
    name, version_document = kinds["version"]
    require(version_document, ["DefaultLocale"], name)
    name, locale = kinds["defaultLocale"]
    require(locale, ["PackageLocale", "Publisher", "PackageName", "License", "ShortDescription"], name)
    if locale["PackageLocale"] != version_document["DefaultLocale"]:
        fail(f"{name}: PackageLocale is not the version manifest's DefaultLocale")
    name, installer = kinds["installer"]
    require(installer, ["InstallerType", "NestedInstallerType", "NestedInstallerFiles", "Installers"], name)
    if (installer["InstallerType"], installer["NestedInstallerType"]) != ("zip", "portable"):
        fail(f"{name}: want a zip holding a portable program")
    if [entry.get("RelativeFilePath") for entry in installer["NestedInstallerFiles"]] != [PROGRAM]:
        fail(f"{name}: NestedInstallerFiles must name {PROGRAM}")
    for entry in installer["Installers"]:
        require(entry, ["Architecture", "InstallerUrl", "InstallerSha256"], f"{name}, an installer")
        if entry["InstallerUrl"] != url or not url.startswith("https://"):
            fail(f"{name}: InstallerUrl {entry['InstallerUrl']!r}")
        if not SHA256.match(entry["InstallerSha256"]) or entry["InstallerSha256"].lower() != sha256:
            fail(f"{name}: InstallerSha256 is not the zip's")


def check_scoop(text, version, url, sha256):
    document = json.loads(text)
    require(document, ["version", "description", "homepage", "license", "architecture"], "focusgate.json")
    target = document["architecture"].get("64bit", {})
    if document["version"] != version or target.get("url") != url or target.get("hash") != sha256:
        fail("focusgate.json: version, url or hash is not this release's")
    if "$version" not in document["autoupdate"]["architecture"]["64bit"]["url"]:
        fail("focusgate.json: autoupdate's url does not follow the version")


def main():
    if len(sys.argv) != 5:
        fail("usage: write_manifests.py FOLDER VERSION OWNER/REPOSITORY ZIP")
    folder, version, repository, zip_path = sys.argv[1:]
    owner, _, name = repository.partition("/")
    if not GITHUB_OWNER.match(owner) or not GITHUB_REPOSITORY.match(name):
        fail(f"{repository!r} is no GitHub owner/repository")
    identifier = f"{owner}.Focusgate"
    if not WINGET_IDENTIFIER.match(identifier):
        fail(f"{identifier!r} does not make a winget PackageIdentifier (each part at most 32 characters)")
    homepage = f"https://github.com/{repository}"
    url = f"{homepage}/releases/download/v{version}/{os.path.basename(zip_path)}"
    sha256 = sha256_of(zip_path)

    scoop = json.dumps(scoop_manifest(version, homepage, url, sha256, repository), indent=4) + "\n"
    check_scoop(scoop, version, url, sha256)
    winget = winget_manifests(identifier, version, owner, homepage, url, sha256)
    check_winget(winget, identifier, version, url, sha256)

    with open(os.path.join(folder, "focusgate.json"), "w", newline="\n") as out:
        out.write(scoop)
    winget_folder = os.path.join(folder, "winget")
    os.makedirs(winget_folder, exist_ok=True)
    for file_name, text in winget.items():
        with open(os.path.join(winget_folder, file_name), "w", newline="\n") as out:
            out.write(text)
    print(f"[dev] manifests for {identifier} {version}: focusgate.json and winget/{identifier}.*.yaml, "
          f"SHA-256 {sha256}", file=sys.stderr)


if __name__ == "__main__":
    main()
