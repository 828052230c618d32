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
; (and uninstalls) without a window, as the tests do; "/LOG=FILE" (before any "/D=") adds each line of
; the details, refusals included, to FILE; "/DOWNGRADE" lets it replace a newer version. Exit codes (see
; docs/windows.md): 0 done, 1 cancelled, 2 refused or failed with nothing changed, 3 a newer version is
; installed, 4 another installer or uninstaller of this program is running, 5 the folder holds files
; that are not this program's.

; A 64-bit installer, as the program is: it runs on 64-bit Windows alone, where the program can.
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WordFunc.nsh"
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
; Held by a running installer or uninstaller of this program, so that no second one runs meanwhile. Any
; user of the PC can make a mutex of this name first: that blocks installations (exit code 4) until it
; is gone, and can do nothing else. A name that only administrators could make (a private namespace
; bound to the Administrators group) would not even block, but cannot be tried under Wine 8, which lacks
; AddSIDToBoundaryDescriptor.
!define SETUP_GUARD "Global\Korvane.FirmwareUpdater.Setup"
; The files of an installation. An upgrade writes each first beside the old one, under a temporary name,
; and sets the old one aside, under another, until all are in place.
!define NEW_SUFFIX ".new"
!define OLD_SUFFIX ".old"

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
; A file that cannot be written is one of the new files, under its temporary name beside the old one
; (see PutNewFilesInPlace): nothing of the earlier installation has been changed yet.
FileErrorText "$0 cannot be written.$\r$\n$\r$\nClick Retry to try again. Abort leaves the earlier installation, if there is one, as it was." \
              "$0 cannot be written.$\r$\n$\r$\nClick Retry to try again. Cancel leaves the earlier installation, if there is one, as it was."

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

Var PreviousKey       ; the registry key of an earlier installation of this program, if there is one
Var PreviousFolder    ; where it is, from that key, as a full long path (see NormalFolder)
Var PreviousIdentity  ; that folder's identity (see FolderIdentity), "" when there is no such folder
Var PreviousMade      ; how many folders of that path its installer made
Var FoldersMade       ; how many folders of $INSTDIR's path this installation made, innermost first
Var InPlace           ; "1" when $INSTDIR is the earlier installation's folder
Var LogFile           ; "/LOG=": where each line of the details goes as well, "" for nowhere
Var Arguments         ; the command line's switches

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

; A line of the details, also added to the log file that "/LOG=" names: the message on the stack. In a
; silent run the log is the only place where it shows.
!macro SAY un
Function ${un}Say
    Exch $R0
    Push $R1
    DetailPrint $R0
    ${If} $LogFile != ""
        FileOpen $R1 $LogFile a
        ${If} $R1 != ""
            FileSeek $R1 0 END
            FileWrite $R1 "$R0$\r$\n"
            FileClose $R1
        ${EndIf}
    ${EndIf}
    Pop $R1
    Pop $R0
FunctionEnd
!macroend
!insertmacro SAY ""
!insertmacro SAY "un."

; Ends the run without changing anything: a message box (none when silent), the details, the log, and
; the exit code given (docs/windows.md lists them).
!macro REFUSE un code text
    MessageBox MB_ICONSTOP "${text}" /SD IDOK
    Push "${text}"
    Call ${un}Say
    SetErrorLevel ${code}
    Abort
!macroend

; Reads the switches, and takes the guard against a second installer or uninstaller, held until this
; process ends.
!macro START un
Function ${un}Start
    ${GetParameters} $Arguments
    ClearErrors
    ${GetOptions} $Arguments "/LOG=" $LogFile
    ${If} ${Errors}
        StrCpy $LogFile ""
    ${EndIf}
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_GUARD}") p .r0 ?e'
    Pop $1
    ${If} $0 P= 0
    ${OrIf} $1 = 183  ; ERROR_ALREADY_EXISTS
        !insertmacro REFUSE "${un}" 4 "Another installer or uninstaller of ${PRODUCT_NAME} is running: nothing was changed. Let it finish, then try again."
    ${EndIf}
FunctionEnd
!macroend
!insertmacro START ""
!insertmacro START "un."

; Files in use cannot be replaced or removed. Each file that is there is asked whether it could be: it is
; opened for writing with no sharing, which Windows refuses while any process has it open, the image of a
; running program included, whoever runs it. While one cannot, the user is asked to close the program and
; retry. Cancelling, or a silent run ("/S"), ends with exit code 2 and nothing changed. (A mutex of the
; program's would have any user's program of the same name stop the installer, and miss a copy that
; another account runs.)
!macro CHECK_FILE name
    ; GENERIC_WRITE, no sharing, OPEN_EXISTING
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${name}", i 0x40000000, i 0, p 0, i 3, i 0, p 0) p .R0 ?e'
    Pop $R1
    ${If} $R0 P<> -1
        System::Call 'kernel32::CloseHandle(p R0)'
    ${ElseIf} $R1 <> 2  ; ERROR_FILE_NOT_FOUND
    ${AndIf} $R1 <> 3   ; ERROR_PATH_NOT_FOUND
        StrCpy $R0 "${name}"
        Goto in_use
    ${EndIf}
!macroend
!macro WAIT_FOR_FILES un
Function ${un}WaitForFiles
    Push $R0
    Push $R1
    check:
        !insertmacro CHECK_FILE "${EXE}"
        !insertmacro CHECK_FILE "LICENSE.txt"
        ; The uninstaller, which runs from its own file, leaves that file to its last step.
        !if "${un}" == ""
            !insertmacro CHECK_FILE "Uninstall.exe"
        !endif
        Pop $R1
        Pop $R0
        Return
    in_use:
        Push "$INSTDIR\$R0 is in use (error $R1): ${PRODUCT_NAME} is running, or another program has the file open."
        Call ${un}Say
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$INSTDIR\$R0 is in use: ${PRODUCT_NAME} is running, or another program has the file open. Close it, then click Retry." \
            /SD IDCANCEL IDRETRY check
        !insertmacro REFUSE "${un}" 2 "$INSTDIR\$R0 is in use: nothing was changed."
FunctionEnd
!macroend
!insertmacro WAIT_FOR_FILES ""
!insertmacro WAIT_FOR_FILES "un."

; The identity of the folder on the stack: its volume's serial number and its file index, which two paths
; share only when they name one folder, whatever their spelling (8.3 names, ".", "..", a trailing dot, a
; junction). "" when it is not a folder that can be opened.
!macro FOLDER_IDENTITY un
Function ${un}FolderIdentity
    Exch $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    ; FILE_READ_ATTRIBUTES, every sharing, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS (a folder opens only so)
    System::Call 'kernel32::CreateFileW(w R0, i 0x80, i 7, p 0, i 3, i 0x02000000, p 0) p .R1'
    StrCpy $R0 ""
    ${If} $R1 P<> -1
        ; BY_HANDLE_FILE_INFORMATION: the attributes, three times, the volume's serial number, the size,
        ; the links, the file index (high, low).
        System::Call '*(&l52) p .R2'
        System::Call 'kernel32::GetFileInformationByHandle(p R1, p R2) i .R3'
        ${If} $R3 <> 0
            System::Call '*$R2(i .R3, i, i, i, i, i, i, i .R4, i, i, i, i .R5, i .R0)'
            ${If} $R3 & 0x10
                StrCpy $R0 "$R4:$R5:$R0"
            ${Else}
                StrCpy $R0 ""
            ${EndIf}
        ${EndIf}
        System::Free $R2
        System::Call 'kernel32::CloseHandle(p R1)'
    ${EndIf}
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd
!macroend
!insertmacro FOLDER_IDENTITY ""
!insertmacro FOLDER_IDENTITY "un."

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

; The folder on the stack as one spelling of it: the full path (no ".", "..", "/", trailing dot or
; trailing "\" left), then, if the folder is there, each 8.3 name in it made long; "" for none.
Function NormalFolder
    Exch $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::GetFullPathNameW(w R0, i ${NSIS_MAX_STRLEN}, w .R1, p 0) i .R2'
    ${If} $R2 < 1
    ${OrIf} $R2 >= ${NSIS_MAX_STRLEN}
        StrCpy $R0 ""
    ${Else}
        System::Call 'kernel32::GetLongPathNameW(w R1, w .R0, i ${NSIS_MAX_STRLEN}) i .R2'
        ${If} $R2 < 1
        ${OrIf} $R2 >= ${NSIS_MAX_STRLEN}
            StrCpy $R0 $R1
        ${EndIf}
        StrCpy $R1 $R0 "" -1
        StrLen $R2 $R0
        ${If} $R1 == "\"
        ${AndIf} $R2 > 3
            StrCpy $R0 $R0 -1
        ${EndIf}
    ${EndIf}
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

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

; Whether the folder on the stack ($INSTDIR, made absolute) may take this program: "1" when it is not
; there yet, is empty, or is the earlier installation's; else "0". Anything else in it would be
; overwritten where its name is one of this program's files, and removed by the uninstaller.
Function FolderTakesUs
    Exch $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::GetFileAttributesW(w R0) i .R1 ?e'
    Pop $R2
    ${If} $R1 = -1
        ${If} $R2 = 2  ; ERROR_FILE_NOT_FOUND
        ${OrIf} $R2 = 3  ; ERROR_PATH_NOT_FOUND
            StrCpy $R1 1
        ${Else}
            StrCpy $R1 0
        ${EndIf}
    ${ElseIfNot} $R1 & 0x10
        StrCpy $R1 0
    ${Else}
        Push $R0
        Call FolderIdentity
        Pop $R1
        ${If} $R1 != ""
        ${AndIf} $R1 == $PreviousIdentity
            StrCpy $R1 1
        ${Else}
            StrCpy $R1 1
            FindFirst $R2 $R0 "$R0\*.*"
            ${DoWhile} $R0 != ""
                ${If} $R0 != "."
                ${AndIf} $R0 != ".."
                    StrCpy $R1 0
                    ${ExitDo}
                ${EndIf}
                FindNext $R2 $R0
            ${Loop}
            FindClose $R2
        ${EndIf}
    ${EndIf}
    StrCpy $R0 $R1
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

!define REFUSED_FOLDER "${PRODUCT_NAME} can only be installed in a folder inside $PROGRAMFILES64.$\r$\n$\r$\nOnly administrators can change what is in that folder. In any other folder, any user of this PC could replace the program or its uninstaller, which run with administrator rights."
!define REFUSED_CONTENTS "already holds files that are not ${PRODUCT_NAME}'s: installing there would overwrite any of the same name, and uninstalling would remove them.$\r$\n$\r$\nChoose a new or empty folder."

Function CheckChosenFolder
    Push $INSTDIR
    Call ProtectedFolder
    Pop $0
    ${If} $0 == ""
        MessageBox MB_ICONEXCLAMATION "${REFUSED_FOLDER}"
        Abort
    ${EndIf}
    Push $0
    Call FolderTakesUs
    Pop $1
    ${If} $1 != 1
        MessageBox MB_ICONEXCLAMATION "$0 ${REFUSED_CONTENTS}"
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
    Call Start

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
    ; Its folder as the registry names it may be spelt in many ways: from here on, one spelling, and
    ; whether another path is that folder is asked of the folders themselves.
    ${If} $PreviousKey != ""
        ReadRegStr $PreviousFolder HKLM $PreviousKey "InstallLocation"
        Push $PreviousFolder
        Call NormalFolder
        Pop $PreviousFolder
        Push $PreviousFolder
        Call FolderIdentity
        Pop $PreviousIdentity
        ReadRegDWORD $PreviousMade HKLM $PreviousKey "FoldersMade"
        IntOp $PreviousMade $PreviousMade + 0

        ; An older version does not replace a newer one unless asked to.
        ReadRegStr $0 HKLM $PreviousKey "DisplayVersion"
        ${If} $0 != ""
            ${VersionCompare} $0 "${VERSION}" $1
            ${If} $1 == 1
                ClearErrors
                ${GetOptions} $Arguments "/DOWNGRADE" $2
                ${If} ${Errors}
                    !insertmacro REFUSE "" 3 "A newer version of ${PRODUCT_NAME} ($0) is installed: this installer (${VERSION}) changed nothing. To replace it with the older version, run this installer with /DOWNGRADE."
                ${EndIf}
                Push "Version $0 is replaced with the older version ${VERSION}, as /DOWNGRADE asks."
                Call Say
            ${EndIf}
        ${EndIf}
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

    ; A folder given outside Program Files, or one that holds other files: the folder page refuses it;
    ; a silent run ends at once.
    ${If} ${Silent}
        Push $INSTDIR
        Call ProtectedFolder
        Pop $0
        ${If} $0 == ""
            !insertmacro REFUSE "" 2 "$INSTDIR: ${REFUSED_FOLDER}"
        ${EndIf}
        StrCpy $INSTDIR $0
        Push $INSTDIR
        Call FolderTakesUs
        Pop $0
        ${If} $0 != 1
            !insertmacro REFUSE "" 5 "$INSTDIR ${REFUSED_CONTENTS}"
        ${EndIf}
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

; What an upgrade writes, and under which names: each new file beside the old one (NEW_SUFFIX), then, once
; all are written, each old one set aside (OLD_SUFFIX) and each new one put in its place, and only then
; the old ones removed. Whatever fails on the way, a file that cannot be written (in use, a full disk)
; or one that cannot be renamed, everything goes back as it was: the earlier installation byte for byte.
!define FILES "${EXE}|LICENSE.txt|Uninstall.exe"

; Removes what a failed run left: the new files under their temporary names, and the folders that this
; run made (if empty).
Function DiscardNewFiles
    ${For} $R1 1 3
        ${WordFind} "${FILES}" "|" "+$R1" $R2
        Delete "$INSTDIR\$R2${NEW_SUFFIX}"
    ${Next}
    ${If} $InPlace != 1
        StrCpy $R1 $INSTDIR
        ${For} $R2 1 $FoldersMade
            RMDir "$R1"
            ${GetParent} $R1 $R1
        ${Next}
    ${EndIf}
FunctionEnd

; Puts the new files in place: "1" on the stack when done, "0" when everything is back as it was.
Function PutNewFilesInPlace
    Push $R0
    StrCpy $R0 1
    ; The old ones aside ($R3 of them tried).
    ${For} $R3 1 3
        ${WordFind} "${FILES}" "|" "+$R3" $R2
        Delete "$INSTDIR\$R2${OLD_SUFFIX}"
        ${If} ${FileExists} "$INSTDIR\$R2"
            ClearErrors
            Rename "$INSTDIR\$R2" "$INSTDIR\$R2${OLD_SUFFIX}"
            ${If} ${Errors}
                StrCpy $R0 0
                ${ExitFor}
            ${EndIf}
        ${EndIf}
    ${Next}
    ; The new ones in ($R4 of them tried).
    StrCpy $R4 0
    ${If} $R0 == 1
        ${For} $R4 1 3
            ${WordFind} "${FILES}" "|" "+$R4" $R2
            ClearErrors
            Rename "$INSTDIR\$R2${NEW_SUFFIX}" "$INSTDIR\$R2"
            ${If} ${Errors}
                StrCpy $R0 0
                ${ExitFor}
            ${EndIf}
        ${Next}
    ${EndIf}
    ${If} $R0 == 1
        ${For} $R1 1 3
            ${WordFind} "${FILES}" "|" "+$R1" $R2
            ClearErrors
            Delete "$INSTDIR\$R2${OLD_SUFFIX}"
            ${If} ${Errors}
                Push "$INSTDIR\$R2${OLD_SUFFIX}, the earlier copy, is still in use: the uninstaller removes it."
                Call Say
            ${EndIf}
        ${Next}
    ${Else}
        ; Back: the new files that went in come out, the old ones go back.
        ${For} $R1 1 3
            ${WordFind} "${FILES}" "|" "+$R1" $R2
            ${If} $R1 < $R4
                Delete "$INSTDIR\$R2"
            ${EndIf}
            ${If} $R1 <= $R3
            ${AndIf} ${FileExists} "$INSTDIR\$R2${OLD_SUFFIX}"
                Rename "$INSTDIR\$R2${OLD_SUFFIX}" "$INSTDIR\$R2"
            ${EndIf}
        ${Next}
    ${EndIf}
    Exch $R0
FunctionEnd

Section "-Program" SectionProgram
    Call WaitForFiles

    ; The entry is written under the vendor's name, which only another vendor's entry could hold.
    Push "${UNINSTALL_KEY}"
    Call IsOurEntry
    Pop $0
    EnumRegValue $1 HKLM "${UNINSTALL_KEY}" 0
    ${If} $0 != 1
    ${AndIf} $1 != ""
        !insertmacro REFUSE "" 2 "The list of installed programs holds another program's entry under ${UNINSTALL_KEY}: nothing was changed."
    ${EndIf}

    Push $INSTDIR
    Call FolderIdentity
    Pop $0
    StrCpy $InPlace 0
    ${If} $0 != ""
    ${AndIf} $0 == $PreviousIdentity
        StrCpy $InPlace 1
    ${EndIf}
    ${If} $InPlace == 1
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
    File "/oname=${EXE}${NEW_SUFFIX}" "${PROGRAM_EXE}"
    File "/oname=LICENSE.txt${NEW_SUFFIX}" "${LICENSE_FILE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe${NEW_SUFFIX}"
    ${If} ${Errors}
        Call DiscardNewFiles
        !insertmacro REFUSE "" 2 "${PRODUCT_NAME} could not be written to $INSTDIR: nothing was changed."
    ${EndIf}
    Call PutNewFilesInPlace
    Pop $0
    ${If} $0 != 1
        Call DiscardNewFiles
        !insertmacro REFUSE "" 2 "The files in $INSTDIR could not be replaced: nothing was changed."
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
    ; is now in a folder that ordinary users may be able to write. Never the folder just written, by
    ; whatever name the registry gave it: the two folders are compared as folders, not as text.
    ; Outside Program Files, an ordinary user may change the folder while it is being emptied (a folder
    ; swapped for a junction between a check and a removal turns the removal to any file that user
    ; names): there, nothing is removed with this installer's rights, and the PC's owner is told. Inside,
    ; only administrators can; even so not through a junction on its path. The Start-menu entry is the
    ; new one's.
    Push $INSTDIR
    Call FolderIdentity
    Pop $0
    Push $PreviousFolder
    Call FolderIdentity
    Pop $1
    ${If} $1 != ""
    ${AndIf} $0 != ""
    ${AndIf} $1 != $0
        Push $PreviousFolder
        Call ProtectedFolder
        Pop $2
        Push $PreviousFolder
        Call IsPlainPath
        Pop $0
        ${If} $2 == ""
            ; The details page moves on by itself when done: the owner, who has something to do, is told in a
            ; box as well.
            StrCpy $3 "The earlier installation's files in $PreviousFolder were left where they are: that folder is outside $PROGRAMFILES64, where other users of this PC may change what is in it, so Setup deletes nothing there. Its registration was removed; delete the folder yourself once you no longer need it."
            Push $3
            Call Say
            MessageBox MB_ICONINFORMATION $3 /SD IDOK
        ${ElseIf} $0 == 1
            Push "Removing the earlier installation in $PreviousFolder"
            Call Say
            ${For} $2 1 3
                ${WordFind} "${FILES}" "|" "+$2" $3
                Delete "$PreviousFolder\$3"
            ${Next}
            StrCpy $1 $PreviousFolder
            ${For} $2 1 $PreviousMade
                RMDir "$1"
                ${GetParent} $1 $1
            ${Next}
        ${Else}
            Push "The earlier installation in $PreviousFolder was left as it is: a junction is on its path."
            Call Say
        ${EndIf}
    ${EndIf}
    ${If} $PreviousKey != ""
    ${AndIf} $PreviousKey != "${UNINSTALL_KEY}"
        DeleteRegKey HKLM $PreviousKey
    ${EndIf}
    Push "${PRODUCT_NAME} ${VERSION} is installed in $INSTDIR."
    Call Say
SectionEnd

; A run that ended early (a file the user chose not to retry) leaves nothing of its own behind.
Function .onInstFailed
    Call DiscardNewFiles
FunctionEnd

Var Made  ; the uninstaller's copy of FoldersMade
Var Registered  ; "1" when this uninstaller's folder is the registered installation's

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    Call un.Start
    ; The registration and the Start-menu entry are the registered installation's: a stale copy of the
    ; uninstaller elsewhere removes its own folder's files, and leaves them.
    StrCpy $Registered 0
    StrCpy $Made 0
    Push "${UNINSTALL_KEY}"
    Call un.IsOurEntry
    Pop $0
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    Push $1
    Call un.FolderIdentity
    Pop $1
    Push $INSTDIR
    Call un.FolderIdentity
    Pop $2
    ${If} $0 == 1
    ${AndIf} $1 != ""
    ${AndIf} $1 == $2
        StrCpy $Registered 1
        ReadRegDWORD $Made HKLM "${UNINSTALL_KEY}" "FoldersMade"
        IntOp $Made $Made + 0
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.WaitForFiles

    ; Nothing but what the installer put there: no wildcard, no recursive removal.
    Delete "$INSTDIR\${EXE}"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    ; What an upgrade may have left: an earlier copy that was still running, or an interrupted one.
    Delete "$INSTDIR\${EXE}${OLD_SUFFIX}"
    Delete "$INSTDIR\LICENSE.txt${OLD_SUFFIX}"
    Delete "$INSTDIR\Uninstall.exe${OLD_SUFFIX}"
    Delete "$INSTDIR\${EXE}${NEW_SUFFIX}"
    Delete "$INSTDIR\LICENSE.txt${NEW_SUFFIX}"
    Delete "$INSTDIR\Uninstall.exe${NEW_SUFFIX}"
    ${If} $Registered == 1
        Delete "${SHORTCUT}"
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${Else}
        Push "$INSTDIR is not the registered installation: its registration and Start-menu entry stay."
        Call un.Say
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
