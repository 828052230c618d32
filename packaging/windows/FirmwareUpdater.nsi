; The Windows installer of FirmwareUpdater (NSIS 3.08). packaging/windows/make-installer.sh runs makensis
; with:
;   /DPROGRAM_EXE=...    the cross-built FirmwareUpdater.exe
;   /DLICENSE_FILE=...   the licence text
;   /DICON_FILE=...      the program's icon (.ico), which the installer and the uninstaller show as well
;   /DVERSION=1.0.0      the program's version
;   /DPRODUCT_NAME=...   the name the PC's owner sees: "Korvane Zarmin3 Firmware Updater"
;   /DOUTPUT_FILE=...    the installer to write
;   /DSIGN_SCRIPT=...    (optional) signs a file in place: the uninstaller and the installer are signed
; Installs into a folder inside Program Files (that of an earlier installation, if it is one), adds a
; Start-menu entry and registers the uninstaller with Windows' list of installed programs. "/S" installs
; (and uninstalls) without a window, as the tests do.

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
; The program's entry in the list of installed programs, under a name that holds the vendor's. Earlier
; installers wrote it under a bare "FirmwareUpdater", a name that another vendor may use as well: an
; entry counts as this program's, under either name, only if it carries the marker value that this
; installer writes, or this program's publisher and name (all that the earlier installers wrote).
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane.FirmwareUpdater"
!define OLD_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\FirmwareUpdater"
!define MARKER "KorvaneProduct"
!define MARKER_VALUE "Korvane Zarmin3 FirmwareUpdater"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; The program's single-instance lock: JUCE's named mutex "juceAppLock_" + the application's name
; (app/Application.h), made in the Global namespace, or the Local one when that fails.
!define PROGRAM_LOCK "juceAppLock_Reflashor by Korvane"

Name "${PRODUCT_NAME} ${VERSION}"
OutFile "${OUTPUT_FILE}"
; Only a folder inside Program Files, which only administrators can change: in any other (one made
; under C:\ lets every user of the PC change what is in it), an ordinary user could replace the
; uninstaller that an administrator later runs, or put a DLL beside the program. A second run finds the
; folder of the first (.onInit) and upgrades that copy in place.
!define DEFAULT_FOLDER "$PROGRAMFILES64\${COMPANY}\FirmwareUpdater"
InstallDir "${DEFAULT_FOLDER}"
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

Var PreviousKey     ; the registry key of an earlier installation of this program, if there is one
Var PreviousFolder  ; where it is, from that key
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
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup will install ${PRODUCT_NAME} in the following folder, which must be inside $PROGRAMFILES64: only administrators can change what is there. $_CLICK"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckChosenFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowFinishPage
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

; Whether the registry key on the stack is an entry of this program's (see UNINSTALL_KEY): "1" or "0".
!macro IS_OUR_ENTRY un
Function ${un}IsOurEntry
    Exch $R0
    Push $R1
    Push $R2
    ReadRegStr $R1 HKLM $R0 "${MARKER}"
    ${If} $R1 S== "${MARKER_VALUE}"
        StrCpy $R0 1
    ${Else}
        ReadRegStr $R1 HKLM $R0 "Publisher"
        ReadRegStr $R2 HKLM $R0 "DisplayName"
        ${If} $R1 S== "${COMPANY}"
        ${AndIf} $R2 S== "${PRODUCT_NAME}"
            StrCpy $R0 1
        ${Else}
            StrCpy $R0 0
        ${EndIf}
    ${EndIf}
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
!macroend
!insertmacro IS_OUR_ENTRY ""
!insertmacro IS_OUR_ENTRY "un."

; The folder on the stack, made absolute (no ".", "..", "/" or trailing "\" left), if it lies inside
; Program Files; else "".
Function ProtectedFolder
    Exch $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::GetFullPathNameW(w R0, i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
    ${If} $R2 < 1
        StrCpy $R1 ""
    ${EndIf}
    StrLen $R2 "$PROGRAMFILES64\"
    StrCpy $R0 $R1 $R2
    ${If} $R0 != "$PROGRAMFILES64\"
        StrCpy $R1 ""
    ${EndIf}
    StrCpy $R0 $R1 "" $R2
    ${If} $R0 == ""
        StrCpy $R1 ""
    ${EndIf}
    ; A trailing "\" would make a second name for the same folder.
    StrCpy $R0 $R1 "" -1
    ${If} $R0 == "\"
        StrCpy $R1 ""
    ${EndIf}
    StrCpy $R0 $R1
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

!define REFUSED_FOLDER "${PRODUCT_NAME} can only be installed in a folder inside $PROGRAMFILES64.$\r$\n$\r$\nOnly administrators can change what is in that folder. In any other folder, any user of this PC could replace the program or its uninstaller, which run with administrator rights."

Function CheckChosenFolder
    Push $INSTDIR
    Call ProtectedFolder
    Pop $0
    ${If} $0 == ""
        MessageBox MB_ICONEXCLAMATION "${REFUSED_FOLDER}"
        Abort
    ${EndIf}
    StrCpy $INSTDIR $0
FunctionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT_NAME} needs a 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    ; The program is a 64-bit one: its registry entries and its folder are the 64-bit ones.
    SetRegView 64
    SetShellVarContext all

    ; An earlier installation: this program's entry alone, under its name or the earlier one.
    Push "${UNINSTALL_KEY}"
    Call IsOurEntry
    Pop $0
    Push "${OLD_UNINSTALL_KEY}"
    Call IsOurEntry
    Pop $1
    ${If} $0 == 1
        StrCpy $PreviousKey "${UNINSTALL_KEY}"
    ${ElseIf} $1 == 1
        StrCpy $PreviousKey "${OLD_UNINSTALL_KEY}"
    ${EndIf}
    ${If} $PreviousKey != ""
        ReadRegStr $PreviousFolder HKLM $PreviousKey "InstallLocation"
        ReadRegDWORD $PreviousMade HKLM $PreviousKey "FoldersMade"
        IntOp $PreviousMade $PreviousMade + 0
    ${EndIf}

    ; No folder given ("/D="): the earlier installation's, if it is in Program Files; from any other
    ; it is moved to the default one.
    ${If} $INSTDIR == "${DEFAULT_FOLDER}"
    ${AndIf} $PreviousFolder != ""
        Push $PreviousFolder
        Call ProtectedFolder
        Pop $0
        ${If} $0 != ""
            StrCpy $INSTDIR $0
        ${EndIf}
    ${EndIf}

    ; A folder given outside Program Files: the folder page refuses it; a silent run ends at once.
    ${If} ${Silent}
        Push $INSTDIR
        Call ProtectedFolder
        Pop $0
        ${If} $0 == ""
            SetErrorLevel 2
            Abort
        ${EndIf}
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

; Whether the folder on the stack, and every folder above it, is a plain folder ("1"), not a junction or
; another reparse point that an ordinary user may have put in place to turn a removal elsewhere.
Function IsPlainPath
    Exch $R0
    Push $R1
    ${Do}
        System::Call 'kernel32::GetFileAttributesW(w R0) i .R1'
        ${If} $R1 = -1
        ${OrIf} $R1 & 0x400
            StrCpy $R0 0
            ${ExitDo}
        ${EndIf}
        ${GetParent} $R0 $R0
        ${If} $R0 == ""
            StrCpy $R0 1
            ${ExitDo}
        ${EndIf}
    ${Loop}
    Pop $R1
    Exch $R0
FunctionEnd

Section "-Program" SectionProgram
    Call WaitForProgramToEnd

    ; The entry is written under the vendor's name, which only another vendor's entry could hold.
    Push "${UNINSTALL_KEY}"
    Call IsOurEntry
    Pop $0
    EnumRegValue $1 HKLM "${UNINSTALL_KEY}" 0
    ${If} $0 != 1
    ${AndIf} $1 != ""
        MessageBox MB_ICONSTOP "The list of installed programs holds another program's entry under ${UNINSTALL_KEY}: nothing was changed." /SD IDOK
        Abort "The list of installed programs holds another program's entry under ${UNINSTALL_KEY}: nothing was changed."
    ${EndIf}

    ${If} $PreviousFolder != ""
    ${AndIf} $PreviousFolder == $INSTDIR
        ; An upgrade in place: the folders that the first installation made are still its to remove.
        StrCpy $FoldersMade $PreviousMade
    ${Else}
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

    ; A file that cannot be written (or that the user chose to ignore) ends the installation here,
    ; silently with exit code 2, before anything of an earlier installation or its registration is
    ; touched.
    ClearErrors
    SetOutPath "$INSTDIR"
    File "/oname=${EXE}" "${PROGRAM_EXE}"
    File "/oname=LICENSE.txt" "${LICENSE_FILE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ${If} ${Errors}
        MessageBox MB_ICONSTOP "${PRODUCT_NAME} could not be written to $INSTDIR: nothing else was changed." /SD IDOK
        Abort "${PRODUCT_NAME} could not be written to $INSTDIR: nothing else was changed."
    ${EndIf}

    CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0

    ; The uninstaller runs in place ("_?="): it then ends only when its work is done, and leaves no copy
    ; of itself in a temporary folder (see un.onUninstSuccess).
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "${MARKER}" "${MARKER_VALUE}"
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

    ; Only now that the new copy is written and registered: the earlier copy in another folder goes,
    ; so that one copy stays and the list of installed programs names the one it runs. Removed here, as
    ; its uninstaller would: running that uninstaller would run, with this installer's rights, whatever
    ; is now in a folder that ordinary users may be able to write. Through a junction on its path, the
    ; removal could reach another folder: then the files stay. The Start-menu entry is the new one's.
    ${If} $PreviousFolder != ""
    ${AndIf} $PreviousFolder != $INSTDIR
        Push $PreviousFolder
        Call IsPlainPath
        Pop $0
        ${If} $0 == 1
            DetailPrint "Removing the earlier installation in $PreviousFolder"
            Delete "$PreviousFolder\${EXE}"
            Delete "$PreviousFolder\LICENSE.txt"
            Delete "$PreviousFolder\Uninstall.exe"
            StrCpy $1 $PreviousFolder
            ${For} $2 1 $PreviousMade
                RMDir "$1"
                ${GetParent} $1 $1
            ${Next}
        ${Else}
            DetailPrint "The earlier installation in $PreviousFolder was left as it is: a junction is on its path."
        ${EndIf}
    ${EndIf}
    ${If} $PreviousKey != ""
    ${AndIf} $PreviousKey != "${UNINSTALL_KEY}"
        DeleteRegKey HKLM $PreviousKey
    ${EndIf}
SectionEnd

Var Made  ; the uninstaller's copy of FoldersMade
Var Registered  ; "1" when this uninstaller's folder is the registered installation's

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    ; The registration and the Start-menu entry are the registered installation's: a stale copy of the
    ; uninstaller elsewhere removes its own folder's files, and leaves them.
    StrCpy $Registered 0
    StrCpy $Made 0
    Push "${UNINSTALL_KEY}"
    Call un.IsOurEntry
    Pop $0
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == 1
    ${AndIf} $1 != ""
    ${AndIf} $1 == $INSTDIR
        StrCpy $Registered 1
        ReadRegDWORD $Made HKLM "${UNINSTALL_KEY}" "FoldersMade"
        IntOp $Made $Made + 0
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.WaitForProgramToEnd

    ; Nothing but what the installer put there: no wildcard, no recursive removal.
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    ${If} $Registered == 1
        Delete "${SHORTCUT}"
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${Else}
        DetailPrint "$INSTDIR is not the registered installation: its registration and Start-menu entry stay."
    ${EndIf}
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
; working folder (cmd looks for a bare name there before the search path), and "/d /e:on /v:off" keep
; the user-writable Command Processor values of the registry (AutoRun, EnableExtensions,
; DelayedExpansion) from changing what it does. Started by hand without "_?=", NSIS's copy does the work: then its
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
    ExecShell "" "$SYSDIR\cmd.exe" `/d /e:on /v:off /q /c for /l %i in (1,1,60) do (del /f /q $R0 2>nul & if not exist "$EXEPATH" ($R3exit) & "$SYSDIR\ping.exe" -n 2 127.0.0.1 >nul)` SW_HIDE
FunctionEnd

; "Start" on the finish page. The installer runs with administrator rights, and whatever it starts
; itself inherits them; so does what an elevated Explorer starts (handing a path to explorer.exe starts
; it elevated whenever the desktop's Explorer is not there to take it over). The updater is started
; with the desktop shell's own token instead, and only if that token is not elevated: no shell, a shell
; that runs elevated, or any step that fails, and nothing is started; the page says so beforehand.
; CreateProcessWithTokenW needs the impersonation right, which an elevated administrator holds.

; A primary token of the desktop shell's user, not elevated, on the stack; 0 when there is none.
Function ShellUserToken
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    StrCpy $R3 0
    System::Call 'user32::GetShellWindow() p .R0'
    ${If} $R0 P<> 0
        System::Call 'user32::GetWindowThreadProcessId(p R0, *i .R1) i'
        ; PROCESS_QUERY_LIMITED_INFORMATION
        System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i R1) p .R0'
        ${If} $R0 P<> 0
            ; TOKEN_DUPLICATE | TOKEN_QUERY
            System::Call 'advapi32::OpenProcessToken(p R0, i 0x0A, *p .R1) i .R2'
            System::Call 'kernel32::CloseHandle(p R0)'
            ${If} $R2 <> 0
                ; A primary token (TokenPrimary, SecurityImpersonation) with what a new process needs:
                ; TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ADJUST_DEFAULT |
                ; TOKEN_ADJUST_SESSIONID.
                System::Call 'advapi32::DuplicateTokenEx(p R1, i 0x18B, p 0, i 2, i 1, *p .R3) i .R2'
                System::Call 'kernel32::CloseHandle(p R1)'
                ${If} $R2 = 0
                    StrCpy $R3 0
                ${Else}
                    ; TokenElevation (20): the token checked is the one that would start the updater.
                    System::Call 'advapi32::GetTokenInformation(p R3, i 20, *i .R0, i 4, *i .R1) i .R2'
                    ${If} $R2 = 0
                    ${OrIf} $R0 <> 0
                        System::Call 'kernel32::CloseHandle(p R3)'
                        StrCpy $R3 0
                    ${EndIf}
                ${EndIf}
            ${EndIf}
        ${EndIf}
    ${EndIf}
    StrCpy $R0 $R3
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

!define START_FROM_START_MENU "${PRODUCT_NAME} cannot be started from here without administrator rights: start it from the Start menu."

Function ShowFinishPage
    Call ShellUserToken
    Pop $0
    ${If} $0 P<> 0
        System::Call 'kernel32::CloseHandle(p r0)'
    ${Else}
        ${NSD_Uncheck} $mui.FinishPage.Run
        ShowWindow $mui.FinishPage.Run ${SW_HIDE}
        SendMessage $mui.FinishPage.Text ${WM_SETTEXT} 0 "STR:${PRODUCT_NAME} has been installed on your computer.$\r$\n$\r$\n${START_FROM_START_MENU}$\r$\n$\r$\nClick Finish to close Setup."
    ${EndIf}
FunctionEnd

Function StartAsDesktopUser
    Call ShellUserToken
    Pop $0
    ${If} $0 P= 0
        MessageBox MB_ICONINFORMATION "${START_FROM_START_MENU}" /SD IDOK
        Return
    ${EndIf}
    ; STARTUPINFOW (104 bytes, its size first) and PROCESS_INFORMATION (24 bytes).
    System::Call '*(i 104, &l100) p .r1'
    System::Call '*(&l24) p .r2'
    System::Call 'advapi32::CreateProcessWithTokenW(p r0, i 0, w "$INSTDIR\${EXE}", w `"$INSTDIR\${EXE}"`, i 0, p 0, w "$INSTDIR", p r1, p r2) i .r3'
    ${If} $3 <> 0
        System::Call '*$2(p .r4, p .r5)'
        System::Call 'kernel32::CloseHandle(p r4)'
        System::Call 'kernel32::CloseHandle(p r5)'
    ${Else}
        MessageBox MB_ICONINFORMATION "${START_FROM_START_MENU}" /SD IDOK
    ${EndIf}
    System::Free $1
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r0)'
FunctionEnd
