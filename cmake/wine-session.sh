# The Wine session protocol, sourced by ./dev (which starts sessions) and by
# cmake/wine-run (which runs each test program in the session CTest gave it), so both
# sides agree on one layout: a session K has the folder RUNTIME/session-K with its
# display file, its logs and session.env, the DISPLAY and WINEPREFIX to run in.
# Starting sessions needs, from the caller: ROOT (the checkout), BIN (the programs),
# WINEPREFIX (the command's prefix), RUNTIME, and the functions log and remember
# (remember pid N / remember prefix P: what to stop, by id, at the end).

export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="

# Wine's own TrueType fonts (Debian's fonts-wine): Tahoma, Marlett and the rest.
WINE_FONTS=/usr/share/wine/fonts

session_folder() { echo "$RUNTIME/session-$1"; }

# A private X display; Xvfb picks a free number itself.
start_xvfb() {
    local displayFile="$1/display"
    rm -f "$displayFile"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayFile" >"$1/xvfb.log" 2>&1 &
    remember pid $!
    local deadline=$((SECONDS + 20))
    until [ -s "$displayFile" ]; do
        [ $SECONDS -lt $deadline ] || { log "Xvfb did not start (see $1/xvfb.log)"; exit 1; }
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$displayFile")"
}

# The prefix is made once; Wine must not hand windows to a window manager, or every
# hide or destroy waits about 2 s for one that is not there.
prepare_prefix() {
    if [ ! -f "$WINEPREFIX/.focusgate-ready" ]; then
        # One prefix is made at a time: several wineboots at once have left a prefix
        # whose processes could not load kernel32.dll (status c0000135).
        mkdir -p "$ROOT/build"
        exec {lock}>"$ROOT/build/.prefix-lock"
        flock "$lock"
        log "creating the Wine prefix $WINEPREFIX (once)"
        wine wineboot -i >"$1/wineboot.log" 2>&1
        wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$1/wineboot.log" 2>&1
        wineserver -w
        touch "$WINEPREFIX/.focusgate-ready"
        exec {lock}>&-
    fi
    install_wine_fonts
}

# Without Tahoma a prefix draws the dialog in Liberation Sans, with other base units
# than Windows, and the caption buttons as letters; Wine only looks in the prefix's
# Fonts folder. The stamp also brings the fonts to prefixes made before they were added.
install_wine_fonts() {
    [ ! -f "$WINEPREFIX/.focusgate-fonts" ] || return 0
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp "$WINE_FONTS"/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    touch "$WINEPREFIX/.focusgate-fonts"
}

# On a crash Wine starts its debugger, whose crash dialog nobody answers on Xvfb: the
# crashed program would sit until CTest's time-out. Without the dialog the debugger
# prints its report (the fault, registers, a backtrace naming each frame's module and,
# from DWARF, our functions and lines) into the crashed program's output and ends it,
# in about a second. The prefix's registry file says whether it has the setting, so
# prefixes made before it came take it too. Needs the session's wineserver.
report_crashes_without_dialog() {
    ! grep -qx '"ShowCrashDialog"=dword:00000000' "$WINEPREFIX/user.reg" 2>/dev/null || return 0
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >>"$1/wineboot.log" 2>&1
}

# A persistent wineserver makes each Wine process start in milliseconds. It keeps the
# output it was given open, so it gets a file, never a pipe.
start_wineserver() {
    # The prefix is this build's own: a server left by an interrupted run is ended.
    wineserver -k 2>/dev/null || true
    wineserver -p >"$1/wineserver.log" 2>&1 </dev/null
    remember prefix "$WINEPREFIX"
    # The first process starts Wine's services; they must not inherit a caller's pipe.
    wine cmd /c exit >"$1/services.log" 2>&1 </dev/null
}

# One long-lived windowed process keeps Wine's desktop up, so test windows appear at once.
start_desktop_keeper() {
    wine "$BIN/TestApp.exe" --hidden --title "Desktop keeper" >"$1/keeper.log" 2>&1 </dev/null &
    remember pid $!
}

# Session K: its own display, prefix and wineserver, so its foreground is its own.
# Session 0 uses the command's own prefix and is this shell's own environment; session K
# that prefix's name with -K (build/wineprefix-1 for ./dev test, build/wineprefix-soak-1
# for ./dev soak), so two commands never share a session's prefix.
COMMAND_PREFIX="${WINEPREFIX:-}"
start_session() {
    local index=$1
    local folder
    folder=$(session_folder "$index")
    mkdir -p "$folder"
    [ "$index" -eq 0 ] || export WINEPREFIX="$COMMAND_PREFIX-$index"
    start_xvfb "$folder"
    prepare_prefix "$folder"
    start_wineserver "$folder"
    report_crashes_without_dialog "$folder"
    [ "${2:-}" != keeper ] || start_desktop_keeper "$folder"
    printf 'export DISPLAY=%q WINEPREFIX=%q\n' "$DISPLAY" "$WINEPREFIX" >"$folder/session.env"
}

# Enters the session CTest gave this test (CTEST_RESOURCE_GROUP_0_SESSION, "id:K,slots:1")
# when ./dev test runs several (FOCUSGATE_SESSIONS_DIR is its RUNTIME); otherwise stays
# in the caller's environment.
enter_ctest_session() {
    local slot="${CTEST_RESOURCE_GROUP_0_SESSION:-}"
    [ -n "$slot" ] && [ -n "${FOCUSGATE_SESSIONS_DIR:-}" ] || return 0
    local id="${slot#id:}"
    id="${id%%,*}"
    # shellcheck source=/dev/null
    . "$FOCUSGATE_SESSIONS_DIR/session-$id/session.env"
}
