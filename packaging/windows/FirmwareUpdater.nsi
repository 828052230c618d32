; The Windows installer of FirmwareUpdater (NSIS 3.08). packaging/windows/make-installer.sh runs makensis
; with:
;   /DPROGRAM_EXE=...    the cross-built FirmwareUpdater.exe
;   /DLICENSE_FILE=...   the licence text
;   /DICON_FILE=...      the program's icon (.ico), which the installer and the uninstaller show as well
;   /DVERSION=1.0.0      the program's version
;   /DPRODUCT_NAME=...   the name the PC's owner sees: "Korvane Zarmin3 Firmware Updater"
;   /DOUTPUT_FILE=...    the installer to write
;   /DSIGN_SCRIPT=...    (optional) signs a file in place: the uninstaller and the installer are signed
; Installs into Program Files (or the folder of an earlier installation), adds a Start-menu entry and
; registers the uninstaller with Windows' list of installed programs. "/S" installs (and uninstalls)
; without a window, as the tests do.

; A 64-bit installer, as the program is: it runs on 64-bit Windows alone, where the program can.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "x64.nsh"

!define EXE "FirmwareUpdater.exe"
!define COMPANY "Korvane"
; The key's name is what scripts and earlier installations know this program by; only what it shows changed.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FirmwareUpdater"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; The program's single-instance lock: JUCE's named mutex "juceAppLock_" + the application's name
; (app/Application.h), made in the Global namespace, or the Local one when that fails.
!define PROGRAM_LOCK "juceAppLock_Reflashor by Korvane"

Name "${PRODUCT_NAME} ${VERSION}"
OutFile "${OUTPUT_FILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\FirmwareUpdater"
; A second run finds the folder of the first and upgrades that copy in place. (A 64-bit installer reads
; the 64-bit view of the registry, where the key is written.)
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${COMPANY}"
; A file that cannot be written is nearly always the updater itself, still running: say so, not just
; "Error opening file for writing".
FileErrorText "$0 cannot be replaced: it is in use.$\r$\n$\r$\nIf ${PRODUCT_NAME} is running, close it, then click Retry." \
              "$0 cannot be replaced: it is in use.$\r$\n$\r$\nIf ${PRODUCT_NAME} is running, close it, then click Retry."

; The uninstaller and the installer are signed as makensis writes them: the uninstaller before it is
; packed into the installer, so that the copy the installer writes out carries its signature.
!ifdef SIGN_SCRIPT
    !uninstfinalize '"${SIGN_SCRIPT}" "%1" "${PRODUCT_NAME}"' = 0
    !finalize '"${SIGN_SCRIPT}" "%1" "${PRODUCT_NAME}"' = 0
!endif

; The installer's own version record.
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${COMPANY}, GPL-3.0-or-later"

Var PreviousFolder  ; where an earlier installation is, from the registry
Var PreviousMade    ; how many folders of that path its installer made
Var FoldersMade     ; how many folders of $INSTDIR's path this installation made, innermost first

!define MUI_ICON "${ICON_FILE}"
!define MUI_UNICON "${ICON_FILE}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsDesktopUser
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Files in use cannot be replaced or removed: while the program runs (its lock is there to be found),
; the user is asked to close it and retry. Cancelling, or a silent run ("/S"), ends with the exit code
; of an aborted installation (2) and nothing changed.
!macro WAIT_FOR_PROGRAM_TO_END un
Function ${un}WaitForProgramToEnd
    check:
        ; SYNCHRONIZE (0x00100000) is enough to open it; the handle only shows that it exists.
        System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\${PROGRAM_LOCK}") p .r0'
        ${If} $0 P= 0
            System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\${PROGRAM_LOCK}") p .r0'
        ${EndIf}
        ${If} $0 P= 0
            Return
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r0)'
        DetailPrint "${PRODUCT_NAME} is running."
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT_NAME} is running. Close it, then click Retry." \
            /SD IDCANCEL IDRETRY check
        Abort "${PRODUCT_NAME} is running: nothing was changed."
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_TO_END ""
!insertmacro WAIT_FOR_PROGRAM_TO_END "un."

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT_NAME} needs a 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    ; The program is a 64-bit one: its registry entries and its folder are the 64-bit ones.
    SetRegView 64
    SetShellVarContext all
    ReadRegStr $PreviousFolder HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ReadRegDWORD $PreviousMade HKLM "${UNINSTALL_KEY}" "FoldersMade"
    IntOp $PreviousMade $PreviousMade + 0
FunctionEnd

Section "-Program" SectionProgram
    Call WaitForProgramToEnd

    ${If} $PreviousFolder != ""
    ${AndIf} $PreviousFolder == $INSTDIR
        ; An upgrade in place: the folders that the first installation made are still its to remove.
        StrCpy $FoldersMade $PreviousMade
    ${Else}
        ; An earlier installation in another folder (chosen on the directory page or with /D=) is
        ; removed first, so that one copy stays and the list of installed programs names the one it
        ; runs. Removed here, as its uninstaller would: running that uninstaller would run, with this
        ; installer's rights, whatever is now in a folder that ordinary users may be able to write.
        ${If} $PreviousFolder != ""
            DetailPrint "Removing the earlier installation in $PreviousFolder"
            ClearErrors
            Delete "$PreviousFolder\${EXE}"
            Delete "$PreviousFolder\LICENSE.txt"
            Delete "$PreviousFolder\Uninstall.exe"
            ${If} ${Errors}
                MessageBox MB_ICONSTOP "The earlier installation in $PreviousFolder could not be removed." /SD IDOK
                Abort "The earlier installation in $PreviousFolder could not be removed."
            ${EndIf}
            Delete "${SHORTCUT}"
            DeleteRegKey HKLM "${UNINSTALL_KEY}"
            StrCpy $1 $PreviousFolder
            ${For} $2 1 $PreviousMade
                RMDir "$1"
                ${GetParent} $1 $1
            ${Next}
        ${EndIf}
        ; Which folders of the path are made here: the uninstaller removes those and no other (a
        ; folder that was there before stays, even empty).
        StrCpy $FoldersMade 0
        StrCpy $1 $INSTDIR
        ${DoUntil} $1 == ""
            ${If} ${FileExists} "$1\*.*"
                ${ExitDo}
            ${EndIf}
            IntOp $FoldersMade $FoldersMade + 1
            ${GetParent} $1 $1
        ${Loop}
    ${EndIf}

    SetOutPath "$INSTDIR"
    File "/oname=${EXE}" "${PROGRAM_EXE}"
    File "/oname=LICENSE.txt" "${LICENSE_FILE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

    ; The uninstaller runs in place ("_?="): it then ends only when its work is done, and leaves no copy
    ; of itself in a temporary folder (see un.onUninstSuccess).
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" _?=$INSTDIR'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "FoldersMade" $FoldersMade
    ; In KiB: the packed files (counted by makensis) and the uninstaller written here.
    SectionGetSize ${SectionProgram} $0
    ${GetSize} "$INSTDIR" "/M=Uninstall.exe /S=0K /G=0" $1 $2 $3
    IntOp $0 $0 + $1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Var Made  ; the uninstaller's copy of FoldersMade

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    ReadRegDWORD $Made HKLM "${UNINSTALL_KEY}" "FoldersMade"
    IntOp $Made $Made + 0
FunctionEnd

Section "Uninstall"
    Call un.WaitForProgramToEnd

    ; Nothing but what the installer put there: no wildcard, no recursive removal.
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    Delete "${SHORTCUT}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ; The folders that the installer made, innermost first, each only if empty. A folder that is the
    ; current directory cannot go: this process's is moved out of the way first, to the system folder,
    ; which no ordinary user can write (not worth a line of the details).
    SetDetailsPrint none
    SetOutPath "$SYSDIR"
    SetDetailsPrint lastused
    StrCpy $1 $INSTDIR
    ${For} $2 1 $Made
        RMDir "$1"
        ${GetParent} $1 $1
    ${Next}
SectionEnd

; Windows lets no program delete its own file while it runs, and NSIS's way around that, a copy of the
; uninstaller in a temporary folder, returns to the caller at once and leaves the copy behind until the
; next restart. So the uninstaller runs in place (the registered commands pass "_?="), removes all the
; rest itself, and at its very end hands its own file, and the folders it could not remove because of
; that file, to a hidden command processor (a part of Windows, nothing left behind) that removes them
; as soon as this process has ended. It runs with the uninstaller's administrator rights, so nothing in
; it is looked for: cmd.exe and ping.exe by their full paths in the system folder, which is also the
; working folder (cmd looks for a bare name there before the search path), and "/d" skips the AutoRun
; commands of the registry. Started by hand without "_?=", NSIS's copy does the work: then its
; copy and temporary folder are handed over the same way.
Function un.onUninstSuccess
    StrCpy $R0 ""
    StrCpy $R3 ""
    ${GetParent} $EXEDIR $R1
    ${GetFileName} $EXEDIR $R2
    StrCpy $R2 $R2 4
    ${If} $EXEDIR == $INSTDIR
        StrCpy $R0 `"$EXEPATH"`
    ${ElseIf} $R1 == $TEMP
    ${AndIf} $R2 == "~nsu"
        StrCpy $R0 `"$EXEPATH"`
        ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
            StrCpy $R0 `$R0 "$INSTDIR\Uninstall.exe"`
        ${EndIf}
        StrCpy $R3 `rd "$EXEDIR" 2>nul & `
    ${EndIf}
    ${If} $R0 == ""
        Return
    ${EndIf}
    StrCpy $1 $INSTDIR
    ${For} $2 1 $Made
        StrCpy $R3 `$R3rd "$1" 2>nul & `
        ${GetParent} $1 $1
    ${Next}
    ; Tried at once and then once a second (ping's pause), for a minute at most.
    SetOutPath "$SYSDIR"
    ExecShell "" "$SYSDIR\cmd.exe" `/d /q /c for /l %i in (1,1,60) do (del /f /q $R0 2>nul & if not exist "$EXEPATH" ($R3exit) & "$SYSDIR\ping.exe" -n 2 127.0.0.1 >nul)` SW_HIDE
FunctionEnd

; "Start" on the finish page: the installer runs with administrator rights, and whatever it starts
; itself inherits them. explorer.exe given a program's path hands it to the desktop's Explorer, which
; runs as the user and starts it as a double-click would, with the user's own rights. The short-lived
; explorer.exe started here is elevated: its working folder is the system folder, which no ordinary
; user can write.
Function StartAsDesktopUser
    SetOutPath "$SYSDIR"
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd
