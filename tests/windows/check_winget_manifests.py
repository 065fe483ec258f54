#!/usr/bin/env python3
"""Checks the winget manifests against what the installer really is and does.

Arguments: the manifests' folder, then name=value facts that the installer
test measured (see scripts/lib/windows-installer-tests.sh). Prints one line
per check, "ok NAME" or "FAIL NAME: why"; ends with status 1 if any failed.
"""
import sys
from pathlib import Path

import yaml

folder = Path(sys.argv[1])
facts = dict(arg.split("=", 1) for arg in sys.argv[2:])
failed = False


def check(name, got, want):
    global failed
    if got == want:
        print(f"ok {name}")
    else:
        failed = True
        print(f"FAIL {name}: the manifest says {got!r}, the installer {want!r}")


def load(suffix):
    found = sorted(folder.glob(f"*{suffix}"))
    if len(found) != 1:
        print(f"FAIL manifest {suffix}: {len(found)} files")
        sys.exit(1)
    return yaml.safe_load(found[0].read_text(encoding="utf-8"))


version = load(".KestrovCompanion.yaml")
installer = load(".installer.yaml")
locale = load(f".locale.{version.get('DefaultLocale')}.yaml")

check("manifest types", [version["ManifestType"], installer["ManifestType"], locale["ManifestType"]],
      ["version", "installer", "defaultLocale"])
check("one identifier", {version["PackageIdentifier"], installer["PackageIdentifier"], locale["PackageIdentifier"]},
      {version["PackageIdentifier"]})
for name, manifest in (("version", version), ("installer", installer), ("locale", locale)):
    check(f"{name} manifest's version", str(manifest["PackageVersion"]), facts["version"])
check("installer type", installer["InstallerType"], "nullsoft" if facts["nsis"] == "yes" else "not NSIS")
check("scope", installer["Scope"], facts["scope"])
check("silent switch", installer["InstallerSwitches"]["Silent"], facts["silent_switch"])
check("silent switch with progress", installer["InstallerSwitches"]["SilentWithProgress"], facts["silent_switch"])
check("install location switch", installer["InstallerSwitches"]["InstallLocation"], facts["location_switch"])
check("return code while the program runs", installer["ExpectedReturnCodes"],
      [{"InstallerReturnCode": int(facts["in_use_status"]), "ReturnResponse": "packageInUse"}])
check("release date", str(installer["ReleaseDate"]), facts["release_date"])
entries = installer["AppsAndFeaturesEntries"]
check("apps entry", entries, [{
    "DisplayName": facts["DisplayName"],
    "Publisher": facts["Publisher"],
    "DisplayVersion": facts["DisplayVersion"],
    "ProductCode": facts["uninstall_key"],
}])
check("architecture", [entry["Architecture"] for entry in installer["Installers"]], [facts["architecture"]])
check("installer hash", [entry.get("InstallerSha256") for entry in installer["Installers"]], [facts["sha256"]])
check("package name", locale["PackageName"], facts["DisplayName"])
check("publisher", locale["Publisher"], facts["Publisher"])
check("publisher address", locale["PublisherUrl"], facts["URLInfoAbout"])
check("support address", locale["PublisherSupportUrl"], facts["HelpLink"])
check("copyright", locale["Copyright"], facts["copyright"])
check("description", locale["ShortDescription"], facts["summary"])
sys.exit(1 if failed else 0)
