#!/usr/bin/env bash
# Makes 32-bit Wine usable on an amd64 Debian 12 machine. It first tries a
# tiny 32-bit x86 program: where the kernel runs it, as an ordinary amd64
# kernel does, nothing more than 32-bit Wine is needed. Only where the kernel
# cannot run it are i386 programs handed to qemu-i386 (user-mode emulation)
# through binfmt_misc, which holds for every 32-bit program of the machine
# until the entry is removed or the machine restarts; the set-up then leaves
# a note in $REGISTERED_NOTE, which `make test` shows with how to undo it.
#
# Run as root. Safe to run again: every step is skipped when already done.
#
# Exit status:
#   0  everything is in place (32-bit Wine starts, wine64 still starts)
#   2  something could not be done; one line on stderr says what, so tests
#      can skip with that reason
#
# Afterwards:
#   /usr/lib/wine/wine    32-bit loader (runs under qemu-i386, slow start)
#   /usr/lib/wine/wine64  64-bit loader; also runs 32-bit .exe files from a
#                         prefix that was booted after wine32 was installed
# A prefix created before wine32 was present has no syswow64 and cannot run
# 32-bit programs ("could not load kernel32.dll"); create it afresh.
set -euo pipefail

readonly BINFMT_DIR=/proc/sys/fs/binfmt_misc
readonly ENTRY_NAME=qemu-i386
readonly QEMU_PKG=qemu-user-static
readonly QEMU_BIN=/usr/bin/qemu-i386-static
readonly WINE32_PKG=wine32:i386
# ELF32, little endian, ET_EXEC/ET_DYN, EM_386. The kernel decodes the \x
# escapes itself, so this must be written verbatim (printf '%s').
readonly I386_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
readonly I386_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# How the magic reads back from /proc once registered.
readonly I386_MAGIC_HEX=7f454c4601010100000000000000000002000300
# Says that this set-up registered the emulator, and how to undo it. In /run,
# which, like the registration, does not outlive a restart.
readonly REGISTERED_NOTE=/run/asioloop-setup-wine32.registered
readonly UNDO="echo -1 > $BINFMT_DIR/$ENTRY_NAME (as root), then rm -f $REGISTERED_NOTE"

APT_LOG=""

say() { echo "setup_wine32: $*"; }
fail() {
    echo "setup_wine32: $*" >&2
    exit 2
}
trap 'fail "unexpected failure (line $LINENO: $BASH_COMMAND)"' ERR

pkg_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

have_i386_arch() {
    dpkg --print-foreign-architectures | grep -qx i386
}

binfmt_mounted() {
    [[ -e $BINFMT_DIR/register ]]
}

# True when some enabled binfmt_misc entry sends i386 ELF files to a qemu-i386
# interpreter with the fix-binary flag (interpreter opened at registration).
i386_registered() {
    local entry
    binfmt_mounted || return 1
    [[ $(cat "$BINFMT_DIR/status") == enabled ]] || return 1
    for entry in "$BINFMT_DIR"/*; do
        case ${entry##*/} in register | status) continue ;; esac
        [[ -r $entry ]] || continue
        grep -qx enabled "$entry" || continue
        grep -qx "magic $I386_MAGIC_HEX" "$entry" || continue
        grep -q '^interpreter .*qemu-i386' "$entry" || continue
        grep -q '^flags: .*F' "$entry" || continue
        return 0
    done
    return 1
}

# True when the kernel itself runs a 32-bit x86 program. The probe exits
# with 42 through int 0x80; a padding byte of its ELF identification is 1, so
# no binfmt_misc entry for i386 (whose mask covers that byte, zero in real
# programs) takes it over, and only the kernel's own loader can run it.
kernel_runs_i386() {
    local dir probe err status
    dir=$(mktemp -d)
    probe=$dir/probe-i386
    # ELF header: 32-bit, little endian, padding byte 15 = 1; executable,
    # EM_386, entry 0x08048054, one program header at 52.
    printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x01' >"$probe"
    printf '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >>"$probe"
    printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' >>"$probe"
    # One loadable segment: the whole file at 0x08048000, read and execute.
    printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' >>"$probe"
    printf '\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$probe"
    # mov eax, 1 (exit); mov ebx, 42; int 0x80
    printf '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >>"$probe"
    chmod +x "$probe"
    # Started by bash itself: a helper such as timeout would hand a program
    # the kernel refuses to /bin/sh instead.
    status=0
    err=$("$probe" 2>&1) || status=$?
    rm -rf "$dir"
    [[ $status -eq 42 ]] && return 0
    [[ $err == *"Exec format error"* ]] && return 1
    fail "cannot tell whether the kernel runs 32-bit x86 programs: the probe ended with status $status: ${err//$'\n'/ }"
}

# True when the qemu-i386 entry under our name is there.
own_entry_registered() {
    [[ -r $BINFMT_DIR/$ENTRY_NAME ]] && grep -q "^interpreter $QEMU_BIN\$" "$BINFMT_DIR/$ENTRY_NAME"
}

apt_run() {
    [[ -n $APT_LOG ]] || APT_LOG=$(mktemp /tmp/setup_wine32.apt.XXXXXX)
    DEBIAN_FRONTEND=noninteractive timeout 1200 apt-get \
        -o DPkg::Lock::Timeout=300 \
        -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
        "$@" >>"$APT_LOG" 2>&1
}

apt_error() {
    local last
    last=$(grep -E '^(E|W): ' "$APT_LOG" | tail -n 1 || true)
    echo "${last:-see $APT_LOG} (log: $APT_LOG)"
}

updated=no
apt_update_once() {
    [[ $updated == yes ]] && return 0
    say "apt-get update"
    apt_run update || fail "apt-get update failed: $(apt_error)"
    updated=yes
}

missing_list() {
    local missing=()
    have_i386_arch || missing+=("i386 dpkg architecture")
    pkg_installed "$WINE32_PKG" || missing+=("$WINE32_PKG")
    if [[ $native == no ]]; then
        pkg_installed "$QEMU_PKG" || missing+=("$QEMU_PKG")
        binfmt_mounted || missing+=("binfmt_misc mount at $BINFMT_DIR")
        i386_registered || missing+=("qemu-i386 binfmt_misc registration")
    fi
    local joined
    joined=$(printf '%s, ' "${missing[@]}")
    [[ ${#missing[@]} -eq 0 ]] || echo "${joined%, }"
}

# Final check: the 32-bit loader starts (natively or through qemu), and
# wine64 still starts.
verify() {
    local out
    out=$(timeout 300 /usr/lib/wine/wine --version 2>&1) ||
        fail "32-bit wine loader does not start: ${out//$'\n'/ }"
    if [[ -x /usr/lib/wine/wine64 ]]; then
        out=$(timeout 120 /usr/lib/wine/wine64 --version 2>&1) ||
            fail "wine64 no longer starts: ${out//$'\n'/ }"
    fi
}

if [[ $(dpkg --print-architecture 2>/dev/null) != amd64 ]]; then
    fail "expects an amd64 Debian host (dpkg architecture: $(dpkg --print-architecture 2>/dev/null || echo unknown))"
fi

# The one line that says how 32-bit programs will run here.
if kernel_runs_i386; then
    native=yes
    say "the kernel runs 32-bit x86 programs itself: qemu-i386 is not registered"
else
    native=no
    if i386_registered; then
        say "the kernel cannot run 32-bit x86 programs itself: they go through qemu-i386, registered already"
    else
        say "the kernel cannot run 32-bit x86 programs itself: registering qemu-i386 for them (undo: $UNDO)"
    fi
fi

if [[ $EUID -ne 0 ]]; then
    still_missing=$(missing_list)
    [[ -z $still_missing ]] || fail "not root; missing: $still_missing"
    verify
    say "all in place"
    exit 0
fi

# 1. i386 packages can be installed.
if ! have_i386_arch; then
    say "adding the i386 architecture"
    dpkg --add-architecture i386
fi

if [[ $native == yes ]]; then
    # An emulator registered by an earlier run where it is not needed: every
    # 32-bit program of the machine would go through it.
    if [[ -e $REGISTERED_NOTE ]] && own_entry_registered; then
        say "removing the qemu-i386 entry an earlier run registered"
        echo -1 >"$BINFMT_DIR/$ENTRY_NAME" || fail "cannot remove the binfmt_misc entry $ENTRY_NAME"
    fi
    rm -f "$REGISTERED_NOTE"
fi

# 2. The emulator. The static build has no library dependencies (one small
#    package) and, opened at registration because of the F flag, keeps working
#    whatever happens to the host's libraries later.
if [[ $native == no ]] && ! pkg_installed "$QEMU_PKG"; then
    apt_update_once
    say "installing $QEMU_PKG"
    apt_run install -y --no-install-recommends "$QEMU_PKG" ||
        fail "cannot install $QEMU_PKG: $(apt_error)"
fi
[[ $native == yes || -x $QEMU_BIN ]] || fail "$QEMU_BIN missing although $QEMU_PKG is installed"

# 3. binfmt_misc, before wine32 is installed: the i386 packages' maintainer
#    scripts run i386 helpers and fail with "Exec format error" without it.
if [[ $native == no ]] && ! binfmt_mounted; then
    say "mounting binfmt_misc"
    err=$(mount -t binfmt_misc binfmt_misc "$BINFMT_DIR" 2>&1) ||
        fail "cannot mount binfmt_misc at $BINFMT_DIR: ${err//$'\n'/ }"
fi
if [[ $native == no && $(cat "$BINFMT_DIR/status") != enabled ]]; then
    echo 1 >"$BINFMT_DIR/status" 2>/dev/null ||
        fail "binfmt_misc is disabled and cannot be enabled"
fi

# 4. Hand 32-bit x86 ELF files to qemu-i386. Debian's qemu packages register
#    every foreign architecture but this one on amd64 hosts, so do it here.
if [[ $native == no ]] && ! i386_registered; then
    if [[ -e $BINFMT_DIR/$ENTRY_NAME ]]; then
        say "replacing the existing $ENTRY_NAME entry"
        echo -1 >"$BINFMT_DIR/$ENTRY_NAME" ||
            fail "cannot remove the stale binfmt_misc entry $ENTRY_NAME"
    fi
    say "registering $QEMU_BIN for i386 ELF"
    line=":$ENTRY_NAME:M::$I386_MAGIC:$I386_MASK:$QEMU_BIN:F"
    err=$( { printf '%s' "$line" >"$BINFMT_DIR/register"; } 2>&1) ||
        fail "cannot register qemu-i386 with binfmt_misc: ${err//$'\n'/ }"
    i386_registered || fail "qemu-i386 binfmt_misc entry did not take effect"
    echo "$UNDO" >"$REGISTERED_NOTE"
fi
# An entry of this name and interpreter is this set-up's own: Debian
# registers none for i386 on amd64, and earlier runs left no note.
if [[ $native == no ]] && own_entry_registered && [[ ! -e $REGISTERED_NOTE ]]; then
    echo "$UNDO" >"$REGISTERED_NOTE"
fi

# 5. 32-bit Wine. i386 libraries are Multi-Arch: same, so apt moves the amd64
#    copies that are installed to the archive's current version as well (point
#    release updates). Take the wine32 that matches the installed wine64 so
#    the 64-bit side stays as it is, and refuse any plan that removes packages.
if ! pkg_installed "$WINE32_PKG"; then
    apt_update_once
    target=$WINE32_PKG
    if pkg_installed wine64; then
        wine64_version=$(dpkg-query -W -f='${Version}' wine64)
        if apt-cache madison "$WINE32_PKG" | awk -F'|' '{gsub(/ /,"",$2); print $2}' |
            grep -qxF "$wine64_version"; then
            target="$WINE32_PKG=$wine64_version"
        fi
    fi
    plan=$(timeout 300 apt-get -s install --no-install-recommends "$target" 2>&1) ||
        fail "apt cannot plan installing $target: $(grep -E '^E: ' <<<"$plan" | tail -n 1)"
    removals=$(awk '/^Remv /{print $2}' <<<"$plan" | tr '\n' ' ')
    [[ -z $removals ]] ||
        fail "installing $target would remove packages (${removals% }); not doing it"
    say "installing $target"
    apt_run install -y --no-install-recommends "$target" ||
        fail "cannot install $target: $(apt_error)"
fi

verify
if [[ $native == yes ]]; then
    say "all in place (32-bit loader: /usr/lib/wine/wine, run by the kernel)"
else
    say "all in place (32-bit loader: /usr/lib/wine/wine, via $QEMU_BIN)"
fi
[[ -z $APT_LOG ]] || rm -f "$APT_LOG"
