; The Trazzo installer and its uninstaller, per user. cmake/windows/make-installer defines
; VERSION, SHOWN_VERSION (the version as the title and the installed programs give it, with the
; commit of the build), VI_VERSION (its four numbers), STAGE (the folder of the files to install), LIST (their
; list with the size and CRC-32 of each), STAGED (the STAGED_FILE lines that name each of them),
; STAGED_BYTES (the room they take in the temporary folder, with the uninstaller's),
; INSTALLED_BYTES (the room they take in the installation folder), HELD (the HELD_FILE lines of
; the files a running Trazzo holds open), RELEASES (the RELEASE_LIST lines of
; the earlier releases' lists of files), ICON and OUTFILE, and UNINSTALLER (the uninstaller the
; setup program installs).
; The uninstaller comes from a first run with UNINSTALLER_ONLY instead: a program that writes it
; (as Uninstall.exe beside itself) and ends, so that the uninstaller's version information
; says what it is, where NSIS would give it the setup program's.
;
; The installer writes the list into the installation folder (installed-files.txt). The
; uninstaller removes a file only when that list names it and its size and CRC-32 are still
; those the list gives, and refuses a folder that holds no such list, or one whose list names
; no file (what an earlier uninstall kept): another program's folder, or the folder a copy of
; the uninstaller was put into. An update first removes what the earlier list names (where
; unchanged), so that a file the new version no longer ships does not stay behind; over a
; release that wrote no list, it goes by the list of the files that release shipped, carried
; in the installer (cmake/windows/releases/VERSION.txt). Before anything is written or removed,
; every file the update or the uninstall replaces or removes must open for writing without
; sharing (and every folder the uninstall removes, for removal): one that a running Trazzo or
; another program holds is refused by name, so that neither ever ends half done. Every refusal
; changes nothing and ends with exit code 2 (a silent run writes why to its standard error
; output). The files are written into $PLUGINSDIR, then moved into place, each under a name beside
; its own first and then renamed over the earlier file on that drive, so that every file is whole
; at any moment; from the first move until this version's list replaces it, the folder's list
; names the earlier files and this version's, and the uninstaller comes right after it, so that
; a setup stopped midway leaves nothing its uninstaller does not remove. Every file is written
; there before the first is moved: a write that fails (the temporary folder full, or a disk
; error) leaves nothing changed.
; A 64-bit installer for the 64-bit program (and Wine's wine64 runs it too).
Target amd64-unicode
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define ENTRY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trazzo"
!define LIST_NAME "installed-files.txt"
; The list's first line; then one line per file: its CRC-32 (eight hexadecimal digits), its
; size (ten decimal digits) and its path in the installation folder, separated by a space. An
; uninstall that keeps files (the user's, or files changed since) leaves the list with its
; first line only, which marks the folder as Trazzo's for the next installation.
!define LIST_HEADER "Trazzo installed files: CRC-32, size, path"
; An earlier release's list is written as this one, from the bytes of that release's package;
; it names only the files whose bytes are known (a build made again of a program or a DLL differs
; from the release's in the time stamped into it), so that one of the others is never removed,
; only replaced where this version ships it.
!define RELEASE_LIST_NAME "release-files.txt"
; The list of the files this installer writes, put into $PLUGINSDIR to check them first.
!define NEW_LIST_NAME "new-files.txt"
; Where the files are written before they are moved into the installation folder, in
; $PLUGINSDIR: a file half written when the setup program is stopped is never in that folder.
!define STAGED_DIR "staged"
; The name beside its place in the installation folder under which a file is written whole before
; it takes its own name in one renaming on that drive. A setup stopped meanwhile leaves the
; earlier file whole under the name, and the uninstaller removes the part.
!define PART_SUFFIX ".installing"
; What a setup program whose write into the temporary folder failed says, the file it was
; writing last, before it ends with exit code 2: NSIS's own box for a file it extracts (which adds
; the name of the file, in $OUTDIR), and the box for a list the setup program writes there.
!define WRITE_FAILED "Trazzo cannot write the files it installs into the temporary folder $TEMP: the disk there is full, or it cannot be written. Nothing was installed or changed. Free space there, then run the setup program again.$\n$\nThe file it was writing: "
LangString ^ErrorWriting 1033 "${WRITE_FAILED}$OUTDIR\"
!define DIR_TEXT "Trazzo goes into the folder below. Into a folder that holds other files, it goes into a Trazzo folder of its own there."

Name "Trazzo ${SHOWN_VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; An update proposes the folder of the installation it replaces (.onInit).
InstallDir "$LOCALAPPDATA\Programs\Trazzo"
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"
; The version information Explorer shows for the setup program, and for its uninstaller.
VIProductVersion "${VI_VERSION}"
VIFileVersion "${VI_VERSION}"
VIAddVersionKey "ProductName" "Trazzo"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Trazzo"
!ifdef UNINSTALLER_ONLY
  VIAddVersionKey "FileDescription" "Trazzo ${SHOWN_VERSION} Uninstall"
!else
  VIAddVersionKey "FileDescription" "Trazzo ${SHOWN_VERSION} Setup"
!endif
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 the Trazzo authors"
DirText "${DIR_TEXT}"
Page directory "" DirectoryShow DirectoryLeave
Page instfiles "" "" InstFilesLeave
!ifdef UNINSTALLER_ONLY
  UninstPage uninstConfirm "" "" un.ConfirmLeave
  UninstPage instfiles
!endif

Var Target     ; the folder the program goes into: the one chosen, or the Trazzo folder in it
Var Refusal    ; why the program cannot go into the folder chosen, or ""
Var Installed  ; the folder of the installation the installed programs' entry names, or ""
Var Folder     ; the folder a function looks at
Var Answer     ; a function's answer
Var List       ; the open list of installed files
Var ListFile   ; the list RemoveListedFiles goes by
Var Version    ; the version the installed programs' entry names
!ifdef UNINSTALLER_ONLY
  Var Kept       ; the files an earlier uninstall kept, as the refusal names them
  Var KeptCount
  Var Checked    ; the folder whose folders up to the installation's were last looked at
!endif
Var Line       ; a line of it
Var NewList    ; the open list of this version's files
Var NewLine    ; a line of it
Var Path       ; a file named in it
Var Parent     ; a folder that holds $Path
Var Name       ; the last part of a path
Var Position
Var Length
Var Search
Var WriteFailed ; 1 once a write into a list failed
Var Told       ; what a box says, which a silent run writes to its standard error output
Var StdErr
Var NeededKB   ; the room this version's files take in the installation folder (InstallDriveShort)

; Strips the line end from VAR, as FileRead leaves it.
!macro TRIM_LINE_END VAR
  ${Do}
    StrCpy $Name ${VAR} 1 -1
    ${If} $Name == "$\r"
    ${OrIf} $Name == "$\n"
      StrCpy ${VAR} ${VAR} -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
!macroend

!macro SHARED un
; A silent run shows no box: what the box $Told says goes to the standard error output, so that
; whoever ran it learns why it ended.
Function ${un}TellSilently
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  System::Call 'kernel32::GetStdHandle(i -12) p.s'
  Pop $StdErr
  ${If} $StdErr P<> 0
  ${AndIf} $StdErr P<> -1
    FileWrite $StdErr "$Told$\r$\n"
  ${EndIf}
FunctionEnd

; $Installed = the folder of the installation the installed programs' entry names, while its
; Uninstall.exe is there, else "": the entry's InstallLocation, or for an entry without one (the
; first version wrote none) the folder of the Uninstall.exe its UninstallString names.
Function ${un}FindInstalled
  ReadRegStr $Installed HKCU "${ENTRY}" "InstallLocation"
  ${If} $Installed == ""
    ReadRegStr $Line HKCU "${ENTRY}" "UninstallString"
    StrCpy $Name $Line 1
    ${If} $Name == '"'
      StrCpy $Line $Line "" 1
      StrCpy $Name $Line 1 -1
      ${IfThen} $Name == '"' ${|} StrCpy $Line $Line -1 ${|}
    ${EndIf}
    StrCpy $Name $Line "" -14
    ${IfThen} $Name == "\Uninstall.exe" ${|} StrCpy $Installed $Line -14 ${|}
  ${EndIf}
  ${If} $Installed == ""
  ${OrIfNot} ${FileExists} "$Installed\Uninstall.exe"
    StrCpy $Installed ""
  ${EndIf}
FunctionEnd

; $Answer = 1 when the folder $Folder holds Trazzo's list of installed files, else 0.
Function ${un}HoldsList
  StrCpy $Answer 0
  ClearErrors
  FileOpen $List "$Folder\${LIST_NAME}" r
  ${IfNot} ${Errors}
    FileRead $List $Line
    FileClose $List
    !insertmacro TRIM_LINE_END $Line
    ${IfThen} $Line == "${LIST_HEADER}" ${|} StrCpy $Answer 1 ${|}
  ${EndIf}
FunctionEnd

; $Answer = the CRC-32 and size of the file $Path as the list writes them, or "" when it cannot
; be read. NSIS computes no checksums itself: Windows' RtlComputeCrc32 does, through the System
; plug-in, a megabyte at a time. Uses $R0 to $R5.
Function ${un}FileSum
  StrCpy $Answer ""
  System::Call 'kernel32::CreateFileW(w "$Path", i 0x80000000, i 7, p 0, i 3, i 0, p 0) p.R0'
  ${If} $R0 P= -1
    Return
  ${EndIf}
  System::Alloc 1048576
  Pop $R1
  StrCpy $R2 0 ; the CRC-32 so far
  StrCpy $R3 0 ; the bytes read
  ${Do}
    System::Call 'kernel32::ReadFile(p R0, p R1, i 1048576, *i 0 R4, p 0) i.R5'
    ${If} $R5 = 0
      StrCpy $R3 -1
      ${ExitDo}
    ${EndIf}
    ${IfThen} $R4 = 0 ${|} ${ExitDo} ${|}
    System::Call 'ntdll::RtlComputeCrc32(i R2, p R1, i R4) i.R2'
    IntOp $R3 $R3 + $R4
  ${Loop}
  System::Free $R1
  System::Call 'kernel32::CloseHandle(p R0)'
  ${If} $R3 >= 0
    IntFmt $R2 "%08x" $R2
    IntFmt $R3 "%010u" $R3
    StrCpy $Answer "$R2 $R3"
  ${EndIf}
FunctionEnd

; $Parent = the folder of the path $Parent, $Name = its last part.
Function ${un}ParentOf
  StrLen $Position $Parent
  ${Do}
    IntOp $Position $Position - 1
    ${IfThen} $Position <= 0 ${|} ${ExitDo} ${|}
    StrCpy $Name $Parent 1 $Position
  ${LoopUntil} $Name == "\"
  IntOp $Position $Position + 1
  StrCpy $Name $Parent "" $Position
  IntOp $Position $Position - 1
  StrCpy $Parent $Parent $Position
FunctionEnd

!if "${un}" == ""
; $Answer = 1 when this version's list (put into $PLUGINSDIR by HeldFile) names the file $Path
; (as a list gives it), else 0.
Function InNewList
  StrCpy $Answer 0
  FileOpen $NewList "$PLUGINSDIR\${NEW_LIST_NAME}" r
  FileRead $NewList $NewLine
  ${Do}
    ClearErrors
    FileRead $NewList $NewLine
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro TRIM_LINE_END $NewLine
    StrCpy $NewLine $NewLine "" 20
    ${If} $NewLine == $Path
      StrCpy $Answer 1
      ${ExitDo}
    ${EndIf}
  ${Loop}
  FileClose $NewList
FunctionEnd
!endif

; Removes the files in $INSTDIR that the list $ListFile names whose size and CRC-32 are still
; those it gives (for an update, only those this version does not ship: it has put its own in
; their place), the compiled copies Python wrote of its modules, and the folders that are left
; empty. A file changed since and whatever else the folders hold stay.
Function ${un}RemoveListedFiles
  FileOpen $List "$ListFile" r
  FileRead $List $Line
  ${Do}
    ClearErrors
    FileRead $List $Line
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro TRIM_LINE_END $Line
    StrCpy $Path $Line "" 20
    ${IfThen} $Path == "" ${|} ${Continue} ${|}
!if "${un}" == ""
    Call InNewList
    ${IfThen} $Answer = 1 ${|} ${Continue} ${|}
!endif
    StrCpy $Path "$INSTDIR\$Path"
    Delete "$Path${PART_SUFFIX}"
    StrCpy $Line $Line 19
    Call ${un}FileSum
    ${IfThen} $Answer != $Line ${|} ${Continue} ${|}
    Delete "$Path"
    StrCpy $Parent $Path
    Call ${un}ParentOf
    StrCpy $Line $Name "" -3
    ${If} $Line == ".py"
      StrCpy $Name $Name -3
      Delete "$Parent\__pycache__\$Name.*.pyc"
      RMDir "$Parent\__pycache__"
    ${EndIf}
    StrLen $Length $INSTDIR
    ${Do}
      StrLen $Position $Parent
      ${IfThen} $Position <= $Length ${|} ${ExitDo} ${|}
      ClearErrors
      RMDir "$Parent"
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      Call ${un}ParentOf
    ${Loop}
  ${Loop}
  FileClose $List
FunctionEnd
!macroend
!insertmacro SHARED ""
!ifdef UNINSTALLER_ONLY
  !insertmacro SHARED "un."
!endif

; $Answer = 1 when the folder $Folder holds anything but Trazzo's own: the installation the
; entry names, or a folder with Trazzo's list of installed files (an installation, or what an
; uninstall kept of one); 1 too when $Folder is a file.
Function HoldsOtherFiles
  StrCpy $Answer 0
  Call FindInstalled
  ${IfThen} $Installed == $Folder ${|} Return ${|}
  Call HoldsList
  ${If} $Answer = 1
    StrCpy $Answer 0
    Return
  ${EndIf}
  ${If} ${FileExists} "$Folder"
  ${AndIfNot} ${FileExists} "$Folder\*.*"
    StrCpy $Answer 1
    Return
  ${EndIf}
  FindFirst $Search $Name "$Folder\*"
  ${DoWhile} $Name != ""
    ${If} $Name != "."
    ${AndIf} $Name != ".."
      StrCpy $Answer 1
      ${Break}
    ${EndIf}
    FindNext $Search $Name
  ${Loop}
  FindClose $Search
FunctionEnd

; Into a folder that holds other files, the program goes into a Trazzo folder of its own, so
; that nothing of the folder's own is ever on the list of what the uninstaller removes. Sets
; $Target for the folder $INSTDIR the user chose, and $Refusal to why the program cannot go
; there ("" when it can): a file of that name, a folder whose Trazzo folder holds other files
; too, or another folder than the one Trazzo is installed in (a second installation would take
; over the one entry under the installed programs: the installed one is updated where it is).
Function FindTarget
  StrCpy $Refusal ""
  StrCpy $Target "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR"
  ${AndIfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $Refusal "$INSTDIR is a file, not a folder. Choose a folder."
    Return
  ${EndIf}
  StrCpy $Folder $Target
  Call HoldsOtherFiles
  ${If} $Answer = 1
    StrCpy $Target "$INSTDIR\Trazzo"
    StrCpy $Folder $Target
    Call HoldsOtherFiles
    ${If} $Answer = 1
      StrCpy $Refusal "$INSTDIR holds other files, and so does the folder Trazzo in it. Choose another folder."
      Return
    ${EndIf}
  ${EndIf}
  Call FindInstalled
  ${If} $Installed != ""
  ${AndIf} $Installed != $Target
    StrCpy $Refusal "Trazzo is installed in $Installed. Choose that folder to update it there, or uninstall it first to install Trazzo into another folder."
  ${EndIf}
FunctionEnd

; The list of the files a release carried in the installer shipped, put into $PLUGINSDIR.
!macro RELEASE_LIST VERSION FILE
  ${If} $Version == "${VERSION}"
    File "/oname=$PLUGINSDIR\${RELEASE_LIST_NAME}" "${FILE}"
    StrCpy $ListFile "$PLUGINSDIR\${RELEASE_LIST_NAME}"
  ${EndIf}
!macroend

; $ListFile = the list of what is installed in $INSTDIR: its own list of installed files; for a
; release that wrote none, the list of the files the version the entry names shipped; else "".
Function FindEarlierList
  StrCpy $ListFile ""
  StrCpy $Folder $INSTDIR
  Call HoldsList
  ${If} $Answer = 1
    StrCpy $ListFile "$INSTDIR\${LIST_NAME}"
    Return
  ${EndIf}
  Call FindInstalled
  ${IfThen} $Installed != $INSTDIR ${|} Return ${|}
  ReadRegStr $Version HKCU "${ENTRY}" "DisplayVersion"
  InitPluginsDir
  !include "${RELEASES}"
FunctionEnd

!ifdef UNINSTALLER_ONLY
Function .onInit
  WriteUninstaller "$EXEDIR\Uninstall.exe"
  Quit
FunctionEnd
!else
; The folder given with /D= is the one checked: NSIS itself would put a file of that name
; aside for its default folder without a word. Without /D=, an update goes into the folder of
; the installation the entry names.
; The section's size is left at 0: NSIS checks the directory page's folder for the room it gives
; before .onVerifyInstDir, and does not call it when the drive has less, so that an update that
; needs less room than the whole package would be refused there without a word.
Function .onInit
  SectionSetSize 0 0
  System::Call 'kernel32::GetCommandLineW() w.R0'
  StrLen $Length $R0
  StrCpy $Position 0
  ${DoWhile} $Position < $Length
    StrCpy $Name $R0 4 $Position
    ${If} $Name S== " /D="
      IntOp $Position $Position + 4
      StrCpy $INSTDIR $R0 "" $Position
      Return
    ${EndIf}
    IntOp $Position $Position + 1
  ${Loop}
  Call FindInstalled
  ${IfThen} $Installed != "" ${|} StrCpy $INSTDIR $Installed ${|}
FunctionEnd
!endif

; The page, once shown, checks the folder it proposes as one typed: NSIS checks it as it makes
; the page, then puts the page's default text over what .onVerifyInstDir wrote there.
Function DirectoryShow
  FindWindow $Name "#32770" "" $HWNDPARENT
  GetDlgItem $Name $Name 1019 ; the folder field
  SendMessage $Name ${WM_SETTEXT} 0 "STR:$INSTDIR"
FunctionEnd

; The directory page says where the program goes and the room it needs there as the folder is
; typed, with the figure and the words of the check made before anything is written
; (RoomToInstall); a folder it cannot go into, or whose drive has too little room, leaves Install
; disabled with the reason on the page until another is chosen.
Function .onVerifyInstDir
  Call FindTarget
  Push $INSTDIR
  StrCpy $INSTDIR $Target
  Call FindEarlierList
  Pop $INSTDIR
  StrCpy $Folder $Target
  Call InstallDriveShort
  ; The page's line of the room required, which NSIS gives as the section's size (0, .onInit).
  IntOp $R2 $NeededKB + 51
  IntOp $R3 $R2 / 1024
  IntOp $R2 $R2 * 10
  IntOp $R2 $R2 / 1024
  IntOp $R2 $R2 % 10
  FindWindow $Name "#32770" "" $HWNDPARENT
  GetDlgItem $Line $Name 1023 ; the room required
  SendMessage $Line ${WM_SETTEXT} 0 "STR:$(^SpaceRequired)$R3.$R2$(^Mega)$(^Byte)"
  ${If} $Refusal != ""
    StrCpy $Line $Refusal
  ${ElseIf} $Target == $Installed
    StrCpy $Line "Trazzo ${SHOWN_VERSION} updates the Trazzo installed in $Target in place."
    ${If} $R0 = 0
      StrCpy $Line "$Line The update needs $R6 MB on that drive: what it adds, and room to write its largest file beside the one it replaces."
    ${EndIf}
  ${ElseIf} $Target != $INSTDIR
    StrCpy $Line "This folder holds other files: Trazzo goes into a folder of its own in it, $Target."
  ${Else}
    StrCpy $Line "${DIR_TEXT}"
  ${EndIf}
  ${If} $Refusal == ""
  ${AndIf} $R0 = 1
    Call SayDriveShort
    StrCpy $Line "$Line $Told Free space there."
  ${EndIf}
  GetDlgItem $Name $Name 1006 ; the page's text
  SendMessage $Name ${WM_SETTEXT} 0 "STR:$Line"
  ${If} $Refusal != ""
  ${OrIf} $R0 = 1
    Abort
  ${EndIf}
FunctionEnd

; A running program holds its executable and DLLs open: they can be neither replaced nor
; removed. Opening one for writing is refused while it runs. $R0 = PATH when it is held.
!macro HELD_PATH PATH
  ${If} $R0 == ""
    StrCpy $R3 "${PATH}"
    Call ${un}OpenError
    ${IfThen} $R2 <> 0 ${|} StrCpy $R0 "${PATH}" ${|}
  ${EndIf}
!macroend
!macro HELD_FILE FILE
  !insertmacro HELD_PATH "$INSTDIR\${FILE}"
!macroend
; The uninstall removes the folders it empties: $R0 = PATH, $R5 = 2 when another program holds
; that folder open.
!macro HELD_FOLDER PATH
  ${If} $R0 == ""
    StrCpy $R3 "${PATH}"
    Call un.FolderOpenError
    ${If} $R2 <> 0
      StrCpy $R0 "${PATH}"
      StrCpy $R5 2
    ${EndIf}
  ${EndIf}
!macroend

!macro CLOSE_TRAZZO_FIRST un what change
; $R2 = 0 when the file $R3 is missing or opens for writing and deleting without sharing it and
; could be deleted, else the error Windows gives. No sharing is granted, so that any program
; holding the file is found: one sharing even deleting (as indexers, scanners and .NET's
; FileShare.Delete do) lets a delete through, but the name stays taken until it lets go, and
; what is written there then vanishes with it. A file mapped into a program's memory (a loaded
; module, or a view whose handles were closed) opens, but cannot be deleted or replaced: the
; deletion is asked for and at once taken back, which removes nothing.
Function ${un}OpenError
  System::Call 'kernel32::CreateFileW(w R3, i 0x40010000, i 0, p 0, i 3, i 0, p 0) p.R1 ?e'
  Pop $R2
  ${If} $R1 P<> -1
    ; FileDispositionInfo: delete on close, then not.
    System::Call 'kernel32::SetFileInformationByHandle(p R1, i 4, *i 1, i 1) i.R2 ?e'
    ${If} $R2 <> 0
      System::Call 'kernel32::SetFileInformationByHandle(p R1, i 4, *i 0, i 1)'
      Pop $R2
      StrCpy $R2 0
    ${Else}
      Pop $R2
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p R1)'
  ${ElseIf} $R2 = 2 ; ERROR_FILE_NOT_FOUND
  ${OrIf} $R2 = 3   ; ERROR_PATH_NOT_FOUND
    StrCpy $R2 0
  ${ElseIf} $R2 = 2 ; ERROR_FILE_NOT_FOUND
  ${OrIf} $R2 = 3   ; ERROR_PATH_NOT_FOUND
    StrCpy $R2 0
  ${EndIf}
FunctionEnd

; $Answer = 1 when a Trazzo runs from $INSTDIR (a process whose program is its bin\trazzo.exe),
; else 0: a program file held open says only that some program holds it. Uses $0 to $4.
Function ${un}TrazzoRunning
  StrCpy $Answer 0
  System::Alloc 32768
  Pop $0
  System::Call 'kernel32::K32EnumProcesses(p r0, i 32768, *i 0 r1) i.r2'
  ${If} $2 <> 0
    IntOp $1 $1 / 4
    ${Do}
      ${IfThen} $1 <= 0 ${|} ${ExitDo} ${|}
      IntOp $1 $1 - 1
      IntOp $2 $1 * 4
      IntPtrOp $2 $0 + $2
      System::Call '*$2(i .r3)'
      ; PROCESS_QUERY_LIMITED_INFORMATION
      System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r3) p.r3'
      ${If} $3 P<> 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p r3, i 0, w .r4, *i ${NSIS_MAX_STRLEN}) i.r2'
        System::Call 'kernel32::CloseHandle(p r3)'
        ${If} $2 <> 0
        ${AndIf} $4 == "$INSTDIR\bin\trazzo.exe"
          StrCpy $Answer 1
          ${ExitDo}
        ${EndIf}
      ${EndIf}
    ${Loop}
  ${EndIf}
  System::Free $0
FunctionEnd

!if "${un}" == "un."
; $R2 = 0 when the folder $R3 is missing or no other program holds it open, else the error
; Windows gives. No sharing is granted, as for a file: a console opened there holds it without
; sharing its removal, and a folder watcher (an Explorer window) shares even that, so that the
; removal would go through but the folder stay until the watcher lets go.
Function un.FolderOpenError
  System::Call 'kernel32::CreateFileW(w R3, i 0x10000, i 0, p 0, i 3, i 0x02000000, p 0) p.R1 ?e'
  Pop $R2
  ${If} $R1 P<> -1
    System::Call 'kernel32::CloseHandle(p R1)'
    StrCpy $R2 0
  ${ElseIf} $R2 = 2 ; ERROR_FILE_NOT_FOUND
  ${OrIf} $R2 = 3   ; ERROR_PATH_NOT_FOUND
    StrCpy $R2 0
  ${EndIf}
FunctionEnd

; $R0 = the first folder that holds the file $R3, up to $INSTDIR, that cannot be removed, and
; $R5 = 2 then. The folders of the file looked at before ($Checked) are not looked at again.
Function un.HeldFolderOf
  StrCpy $Parent $R3
  Call un.ParentOf
  ${IfThen} $Parent == $Checked ${|} Return ${|}
  StrCpy $Checked $Parent
  StrLen $Length $INSTDIR
  ${Do}
    !insertmacro HELD_FOLDER $Parent
    ${IfThen} $R0 != "" ${|} Return ${|}
    StrLen $Position $Parent
    ${IfThen} $Position <= $Length ${|} ${ExitDo} ${|}
    Call un.ParentOf
  ${Loop}
FunctionEnd

; $R0 = the first compiled copy that Python wrote of the module $R3 (NAME.*.pyc in the
; __pycache__ folder beside it) that cannot be removed, or that folder ($R5 = 2 then), when
; $R3 is a module and one of them is held. Uses $R9, $5 and $6.
Function un.HeldCompiledOf
  StrCpy $R9 $R3 "" -3
  ${IfThen} $R9 != ".py" ${|} Return ${|}
  StrCpy $Parent $R3
  Call un.ParentOf
  StrCpy $R9 "$Parent\__pycache__"
  StrCpy $Name $Name -3
  FindFirst $5 $6 "$R9\$Name.*.pyc"
  ${DoWhile} $6 != ""
    StrCpy $R3 "$R9\$6"
    Call un.OpenError
    ${If} $R2 <> 0
      StrCpy $R0 $R3
      ${Break}
    ${EndIf}
    FindNext $5 $6
  ${Loop}
  FindClose $5
  !insertmacro HELD_FOLDER $R9
FunctionEnd
!endif

; $R0 = the first file in $INSTDIR named in the list $R6 (as the lists of installed files give
; them, $R0 its whole path) that cannot be opened for writing, if $R0 is "" still; for an
; uninstall, also the first folder of those files that cannot be removed, and the compiled
; copies Python wrote of its modules. Uses $R1 to $R3, $R7 to $R9, $5 and $6.
Function ${un}UnwritableListed
  ${IfThen} $R0 != "" ${|} Return ${|}
!if "${un}" == "un."
  StrCpy $Checked ""
!endif
  ClearErrors
  FileOpen $R7 "$R6" r
  ${IfThen} ${Errors} ${|} Return ${|}
  FileRead $R7 $R8
  ${Do}
    ClearErrors
    FileRead $R7 $R8
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro TRIM_LINE_END $R8
    StrCpy $R8 $R8 "" 20
    ${IfThen} $R8 == "" ${|} ${Continue} ${|}
    StrCpy $R3 "$INSTDIR\$R8"
    Call ${un}OpenError
    ${If} $R2 <> 0
      StrCpy $R0 $R3
      ${ExitDo}
    ${EndIf}
!if "${un}" == "un."
    Call un.HeldFolderOf
    ${IfThen} $R0 != "" ${|} ${ExitDo} ${|}
    StrCpy $R3 "$INSTDIR\$R8"
    Call un.HeldCompiledOf
    ${IfThen} $R0 != "" ${|} ${ExitDo} ${|}
!endif
  ${Loop}
  FileClose $R7
FunctionEnd

; $R0 = the first file (or folder) that the update or the uninstall would replace or remove and
; cannot, its whole path, or "": $R5 = 1 when Trazzo runs from $INSTDIR, 2 when $R0 is a folder,
; else 0. An update replaces the files this installer writes, the list of installed files, the
; uninstaller and the Start-menu entry, and removes the files of the earlier list $ListFile; an
; uninstall removes those of the folder's list and their folders, the list, the uninstaller (but
; for itself, when it runs in place) and the Start-menu entry.
Function ${un}HeldFile
  StrCpy $R0 ""
  StrCpy $R5 0
  !include "${HELD}"
  ; A running Trazzo holds its program: who holds a file is asked only once one is held.
  ${If} $R0 != ""
    Call ${un}TrazzoRunning
    ${IfThen} $Answer = 1 ${|} StrCpy $R5 1 ${|}
    Return
  ${EndIf}
  !insertmacro HELD_FILE "${LIST_NAME}"
  ${If} "$EXEPATH" != "$INSTDIR\Uninstall.exe"
    !insertmacro HELD_FILE "Uninstall.exe"
  ${EndIf}
  ; The Start-menu entry is the installation's that the installed programs' entry names.
  Call ${un}FindInstalled
  ${If} $Installed == $INSTDIR
    !insertmacro HELD_PATH "$SMPROGRAMS\Trazzo\Trazzo.lnk"
    !insertmacro HELD_PATH "$SMPROGRAMS\Trazzo\Uninstall Trazzo.lnk"
!if "${un}" == "un."
    !insertmacro HELD_FOLDER "$SMPROGRAMS\Trazzo"
!endif
  ${EndIf}
  ${IfThen} $R0 != "" ${|} Return ${|}
!if "${un}" == ""
  StrCpy $R6 $ListFile
  Call UnwritableListed
  InitPluginsDir
  File "/oname=$PLUGINSDIR\${NEW_LIST_NAME}" "${LIST}"
  StrCpy $R6 "$PLUGINSDIR\${NEW_LIST_NAME}"
!else
  StrCpy $R6 "$INSTDIR\${LIST_NAME}"
!endif
  Call ${un}UnwritableListed
FunctionEnd

; Before anything is written or removed: while Trazzo runs from $INSTDIR, or another program
; holds one of the files to replace or remove, asks to close it. $R0 = 1 when it is still held
; and the user cancels (at once when silent), else 0.
Function ${un}CloseTrazzoFirst
  again:
  ; A file that another program only reads for a moment (the shell taking the icon, a virus
  ; scanner) is let go within a second or so; a running Trazzo holds its files on.
  ${For} $R4 1 10
    Call ${un}HeldFile
    ${IfThen} $R0 == "" ${|} ${Break} ${|}
    Sleep 300
  ${Next}
  StrCmp $R0 "" free
  ${If} $R5 = 1
    StrCpy $R0 "Trazzo is running from $INSTDIR. Close Trazzo, then choose Retry to ${what}."
  ${ElseIf} $R5 = 2
    StrCpy $R0 "Another program holds the folder $R0 open (a console or a window opened in it), and Trazzo has to remove it. Close it there, then choose Retry to ${what}."
  ${Else}
    StrCpy $R0 "Another program holds $R0 open (or it is read-only), and Trazzo has to ${change} it. Close it there, then choose Retry to ${what}."
  ${EndIf}
  StrCpy $Told "$R0$\n$\nCancel leaves the installed Trazzo as it is."
  Call ${un}TellSilently
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$Told" /SD IDCANCEL IDRETRY again
  StrCpy $R0 1
  Return
  free:
  StrCpy $R0 0
FunctionEnd
!macroend
!insertmacro CLOSE_TRAZZO_FIRST "" "update it" "replace or remove"
!ifdef UNINSTALLER_ONLY
  !insertmacro CLOSE_TRAZZO_FIRST "un." "uninstall it" "remove"
!endif

; The folder and the running program are checked as the directory page is left, so that the
; user can choose again; and once more before anything is written (a silent install has no
; pages, and Trazzo may have been started since).
Function DirectoryLeave
  Call FindTarget
  ${If} $Refusal != ""
    MessageBox MB_ICONEXCLAMATION "$Refusal"
    Abort
  ${EndIf}
  Push $INSTDIR
  StrCpy $INSTDIR $Target
  Call FindEarlierList
  Call CloseTrazzoFirst
  ${IfThen} $R0 = 0 ${|} Call RoomToInstall ${|}
  Pop $INSTDIR
  ${IfThen} $R0 = 1 ${|} Abort ${|}
FunctionEnd

; $R0 = 1 when the drive of the folder $Folder has fewer than $R6 bytes free, else 0 (also when
; that cannot be told); $R6 = the megabytes needed (rounded up), and $R1 = those free there when
; that can be told.
Function ShortOfRoom
  StrCpy $R0 0
  System::Call 'kernel32::GetDiskFreeSpaceExW(w "$Folder", *l .R1, p 0, p 0) i.R0'
  ${If} $R0 <> 0
    System::Int64Op $R1 < $R6
    Pop $R0
    System::Int64Op $R1 / 1048576
    Pop $R1
  ${EndIf}
  System::Int64Op $R6 / 1048576
  Pop $R6
  IntOp $R6 $R6 + 1
FunctionEnd

; VAR as a number NSIS reads: the list writes sizes with leading zeros, which it takes for octal.
!macro DECIMAL VAR
  ${Do}
    StrCpy $Name ${VAR} 1
    ${IfThen} $Name != "0" ${|} ${ExitDo} ${|}
    StrCpy ${VAR} ${VAR} "" 1
  ${Loop}
  ${IfThen} ${VAR} == "" ${|} StrCpy ${VAR} 0 ${|}
!macroend

; $R6 = the room this version's files take on the drive of the installation folder $Folder:
; theirs, the list's and the uninstaller's, less that of the files of the same names already
; there (an earlier version's, or this one's from a setup stopped midway), which each replaces,
; but for the largest of those: each is written whole beside the one it replaces before it takes
; its name. The sizes are counted in whole 4 KiB clusters, as a disk keeps them. Uses $R4, $R5,
; $R7 and $R9.
Function RoomNeeded
  ${IfNot} ${FileExists} "$PLUGINSDIR\${NEW_LIST_NAME}"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\${NEW_LIST_NAME}" "${LIST}"
  ${EndIf}
  StrCpy $R6 ${INSTALLED_BYTES}
  StrCpy $R9 0 ; the largest file replaced
  FileOpen $NewList "$PLUGINSDIR\${NEW_LIST_NAME}" r
  FileRead $NewList $NewLine
  ${Do}
    ClearErrors
    FileRead $NewList $NewLine
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro TRIM_LINE_END $NewLine
    StrCpy $Path $NewLine "" 20
    ${IfThen} $Path == "" ${|} ${Continue} ${|}
    ClearErrors
    FileOpen $R4 "$Folder\$Path" r
    ${IfThen} ${Errors} ${|} ${Continue} ${|}
    FileSeek $R4 0 END $R5
    FileClose $R4
    StrCpy $R7 $NewLine 10 9
    !insertmacro DECIMAL $R7
    ${IfThen} $R5 > $R7 ${|} StrCpy $R5 $R7 ${|}
    IntOp $R5 $R5 + 4095
    IntOp $R5 $R5 / 4096
    IntOp $R5 $R5 * 4096
    IntOp $R6 $R6 - $R5
    ${IfThen} $R5 > $R9 ${|} StrCpy $R9 $R5 ${|}
  ${Loop}
  FileClose $NewList
  IntOp $R6 $R6 + $R9
FunctionEnd

; $R0 = 1 when the drive of the installation folder $Folder has too little room for this version's
; files (RoomNeeded), else 0; $R1 and $R6 as ShortOfRoom gives them, $NeededKB the room needed in
; KiB. Uses $R4, $R5, $R7 and $R9.
Function InstallDriveShort
  Call RoomNeeded
  IntOp $NeededKB $R6 + 1023
  IntOp $NeededKB $NeededKB / 1024
  ; The installation folder, or the nearest folder above it that there is.
  StrCpy $Parent $Folder
  ${DoUntil} ${FileExists} "$Parent\*.*"
    Call ParentOf
    ${IfThen} $Parent == "" ${|} ${ExitDo} ${|}
  ${Loop}
  StrCpy $Folder $Parent
  Call ShortOfRoom
FunctionEnd

; $Told = why the drive of the installation folder $INSTDIR is too full (InstallDriveShort), for
; an update (over the earlier list $ListFile) or a first install.
Function SayDriveShort
  ${If} $ListFile != ""
    StrCpy $Told "The drive of the folder $INSTDIR has too little room for this update: it needs $R6 MB there (what it adds to the installation, and room to write its largest file beside the one it replaces), and it has $R1 MB free."
  ${Else}
    StrCpy $Told "The drive of the folder $INSTDIR is full: the files Trazzo installs there take $R6 MB, and it has $R1 MB free."
  ${EndIf}
FunctionEnd

; The files are written into $PLUGINSDIR, in the temporary folder, then moved into $INSTDIR
; (copied where that is on another drive): a drive too full for them is found before anything is
; written, not by the write that fails midway. The temporary folder also holds the installer's
; data as NSIS unpacks it, as large as the files. $R0 = 1 when one is still too full and the user
; cancels (at once when silent), else 0.
Function RoomToInstall
  InitPluginsDir
  again:
  StrCpy $Folder $PLUGINSDIR
  StrCpy $R6 ${STAGED_BYTES}
  Call ShortOfRoom
  ${If} $R0 = 1
    StrCpy $Told "The temporary folder $TEMP is full: Trazzo writes the files it installs there first, which takes $R6 MB, and it has $R1 MB free. Free space there, then choose Retry.$\n$\nCancel changes nothing."
    Call TellSilently
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$Told" /SD IDCANCEL IDRETRY again
    Return
  ${EndIf}
  StrCpy $Folder $INSTDIR
  Call InstallDriveShort
  ${If} $R0 = 1
    Call SayDriveShort
    StrCpy $Told "$Told Free space there, then choose Retry.$\n$\nCancel changes nothing."
    Call TellSilently
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$Told" /SD IDCANCEL IDRETRY again
  ${EndIf}
FunctionEnd

; A setup program stopped (its box said why) ends once that box is answered: the page it stopped
; on has no Close to end it with. Its current folder leaves $PLUGINSDIR, which NSIS then removes.
Function InstFilesLeave
  ${If} ${Abort}
    SetOutPath "$TEMP"
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; A silent setup program stopped by a write that failed ends as every refusal does.
Function .onInstFailed
  SetOutPath "$TEMP"
  SetErrorLevel 2
FunctionEnd

!ifndef UNINSTALLER_ONLY
; Moves the file $Path written into $PLUGINSDIR\${STAGED_DIR} over $INSTDIR\$Path: first beside
; it, as $Path${PART_SUFFIX} (copied there and flushed where the two are on different drives),
; then renamed over the earlier file on that drive in one step, so that a setup stopped at any
; moment leaves under the name either file whole, and the program starts. Every holder was let
; go of before anything was written; one that took the file since is asked to let go again.
Function MoveIntoPlace
  again:
  StrCpy $R0 1
  ${If} ${FileExists} "$PLUGINSDIR\${STAGED_DIR}\$Path"
    System::Call 'kernel32::MoveFileExW(w "$PLUGINSDIR\${STAGED_DIR}\$Path", w "$INSTDIR\$Path${PART_SUFFIX}", i 11) i.R0 ?e'
    Pop $R1
    ; A copy that failed midway leaves no part behind.
    ${IfThen} $R0 = 0 ${|} Delete "$INSTDIR\$Path${PART_SUFFIX}" ${|}
  ${EndIf}
  ${If} $R0 <> 0
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\$Path${PART_SUFFIX}", w "$INSTDIR\$Path", i 9) i.R0 ?e'
    Pop $R1
  ${EndIf}
  ${If} $R0 = 0
    ; Windows' own words for the error (FORMAT_MESSAGE_FROM_SYSTEM, IGNORE_INSERTS).
    System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i R1, i 0, w .R2, i ${NSIS_MAX_STRLEN}, p 0) i.R3'
    ${IfThen} $R3 = 0 ${|} StrCpy $R2 "" ${|}
    !insertmacro TRIM_LINE_END $R2
    ; The uninstaller goes in right after the list: until it is there, a first install stopped
    ; takes its list back, and has installed nothing.
    ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
      StrCpy $R3 "Cancel stops the setup here; the uninstaller in that folder (Uninstall.exe) still removes what it wrote."
    ${Else}
      StrCpy $R3 "Cancel stops the setup; nothing was installed."
    ${EndIf}
    StrCpy $Told "Trazzo cannot put $INSTDIR\$Path in place (error $R1: $R2). Another program may hold it open, or the drive may be full: close it there or free space, then choose Retry.$\n$\n$R3"
    Call TellSilently
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$Told" /SD IDCANCEL IDRETRY again
    Delete "$INSTDIR\$Path${PART_SUFFIX}"
    ${IfNot} ${FileExists} "$INSTDIR\Uninstall.exe"
      Delete "$INSTDIR\${LIST_NAME}"
      ${IfThen} $ListFile != "" ${|} CopyFiles /SILENT "$ListFile" "$INSTDIR\${LIST_NAME}" ${|}
      RMDir "$INSTDIR"
    ${EndIf}
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd

; Copies the lines but the first of the list $ListFile names to the open file $R0.
Function CopyListLines
  ClearErrors
  FileOpen $List "$ListFile" r
  ${IfThen} ${Errors} ${|} Return ${|}
  FileRead $List $Line
  ${Do}
    ClearErrors
    FileRead $List $Line
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro TRIM_LINE_END $Line
    ${If} $Line != ""
      FileWrite $R0 "$Line$\r$\n"
      ${IfThen} ${Errors} ${|} StrCpy $WriteFailed 1 ${|}
    ${EndIf}
  ${Loop}
  FileClose $List
FunctionEnd

; Writes beside the staged files the list of the earlier files ($ListFile, which this copies into
; $PLUGINSDIR first, as the folder's own list is replaced) and of this version's, which goes into
; $INSTDIR before any file. A write that fails stops the setup program, nothing changed.
Function StageUpdateList
  InitPluginsDir
  CreateDirectory "$PLUGINSDIR\${STAGED_DIR}"
  StrCpy $WriteFailed 0
  ClearErrors
  ${If} $ListFile != ""
    CopyFiles /SILENT "$ListFile" "$PLUGINSDIR\earlier-files.txt"
    StrCpy $ListFile "$PLUGINSDIR\earlier-files.txt"
  ${EndIf}
  FileOpen $R0 "$PLUGINSDIR\${STAGED_DIR}\${LIST_NAME}" w
  FileWrite $R0 "${LIST_HEADER}$\r$\n"
  ${IfThen} ${Errors} ${|} StrCpy $WriteFailed 1 ${|}
  Push $ListFile
  ${IfThen} $ListFile != "" ${|} Call CopyListLines ${|}
  ; HeldFile put this version's list there.
  StrCpy $ListFile "$PLUGINSDIR\${NEW_LIST_NAME}"
  Call CopyListLines
  Pop $ListFile
  FileClose $R0
  ${If} $WriteFailed = 1
    StrCpy $Told "${WRITE_FAILED}$PLUGINSDIR\${STAGED_DIR}\${LIST_NAME}"
    Call TellSilently
    MessageBox MB_ICONSTOP "$Told" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
FunctionEnd
!endif

; The entry under the installed programs, but for the size.
Function WriteEntry
  WriteRegStr HKCU "${ENTRY}" "DisplayName" "Trazzo ${SHOWN_VERSION}"
  WriteRegStr HKCU "${ENTRY}" "DisplayVersion" "${SHOWN_VERSION}"
  WriteRegStr HKCU "${ENTRY}" "Publisher" "Trazzo"
  WriteRegStr HKCU "${ENTRY}" "DisplayIcon" "$INSTDIR\bin\trazzo.exe,0"
  WriteRegStr HKCU "${ENTRY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${ENTRY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${ENTRY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${ENTRY}" "NoModify" 1
  WriteRegDWORD HKCU "${ENTRY}" "NoRepair" 1
FunctionEnd

Section "Trazzo"
  Call FindTarget
  ${If} $Refusal != ""
    StrCpy $Told "$Refusal"
    Call TellSilently
    MessageBox MB_ICONSTOP "$Told" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  StrCpy $INSTDIR $Target
  Call FindEarlierList
  Call CloseTrazzoFirst
  ${If} $R0 = 1
    SetErrorLevel 2
    Abort
  ${EndIf}
  Call RoomToInstall
  ${If} $R0 = 1
    SetErrorLevel 2
    Abort
  ${EndIf}
!ifndef UNINSTALLER_ONLY
  ; Every file is written beside the installation before the first is moved into place: a write
  ; that fails changes nothing, and a file of the same name that another program still holds is
  ; never written into.
  Call StageUpdateList
  !macro STAGED_FILE FOLDER PATH SOURCE
    SetOutPath "$PLUGINSDIR\${STAGED_DIR}${FOLDER}"
    File "${SOURCE}"
  !macroend
  !include "${STAGED}"
  !macroundef STAGED_FILE
  SetOutPath "$PLUGINSDIR\${STAGED_DIR}"
  File "/oname=Uninstall.exe" "${UNINSTALLER}"
!endif
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
    StrCpy $Told "Trazzo cannot create the folder $INSTDIR. Choose another folder."
    Call TellSilently
    MessageBox MB_ICONSTOP "$Told" /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
!ifndef UNINSTALLER_ONLY
  ; From the first file moved until the new list replaces it, the folder's list names the earlier
  ; files and the new ones, so that an update stopped midway leaves nothing that its uninstaller
  ; does not remove.
  StrCpy $Path "${LIST_NAME}"
  Call MoveIntoPlace
  ; The uninstaller next, and for a first install the entry that names it: from here on, a setup
  ; stopped for good leaves what its uninstaller removes.
  Call FindInstalled
  StrCpy $Path "Uninstall.exe"
  Call MoveIntoPlace
  ${IfThen} $Installed != $INSTDIR ${|} Call WriteEntry ${|}
  ; Each replaces the earlier one at once: the program is never missing.
  !macro STAGED_FILE FOLDER PATH SOURCE
    CreateDirectory "$INSTDIR${FOLDER}"
    StrCpy $Path "${PATH}"
    Call MoveIntoPlace
  !macroend
  !include "${STAGED}"
  !macroundef STAGED_FILE
!endif
  ; An update: what the earlier version installed and this one does not goes, where unchanged.
  ${IfThen} $ListFile != "" ${|} Call RemoveListedFiles ${|}
!ifndef UNINSTALLER_ONLY
  ; The list of this version's files last: HeldFile put it into $PLUGINSDIR.
  Rename "$PLUGINSDIR\${NEW_LIST_NAME}" "$PLUGINSDIR\${STAGED_DIR}\${LIST_NAME}"
  StrCpy $Path "${LIST_NAME}"
  Call MoveIntoPlace
  SetOutPath "$INSTDIR"
!endif
  ; The entry before the Start-menu entry, which the uninstaller removes only when the entry
  ; names this installation: an install stopped between the two leaves nothing it does not remove.
  Call WriteEntry
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${ENTRY}" "EstimatedSize" $0
  CreateDirectory "$SMPROGRAMS\Trazzo"
  CreateShortcut "$SMPROGRAMS\Trazzo\Trazzo.lnk" "$INSTDIR\bin\trazzo.exe"
  CreateShortcut "$SMPROGRAMS\Trazzo\Uninstall Trazzo.lnk" "$INSTDIR\Uninstall.exe"
SectionEnd

!ifdef UNINSTALLER_ONLY
; The uninstaller first runs as a copy of itself in the temporary folder, which the one
; started returns before: run as "Uninstall.exe /S _?=FOLDER" from a copy, it runs in place
; and its exit code is its own (2 when it refused and removed nothing).
; The refusal is built in $Refusal: the functions it calls use $Line for what they read.
Function un.onInit
  ; Its own current folder must not hold the installation's (a copy started from it inherits it).
  SetOutPath "$TEMP"
  ; A list held open by another program cannot be read: that is a hold to let go of first, not a
  ; folder without a list.
  ${If} ${FileExists} "$INSTDIR\${LIST_NAME}"
    Call un.CloseTrazzoFirst
    ${If} $R0 = 1
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  StrCpy $Folder $INSTDIR
  Call un.HoldsList
  ${If} $Answer != 1
    StrCpy $Refusal "$INSTDIR holds no installation of Trazzo: there is no list of the files Trazzo installed there (${LIST_NAME}). Nothing was removed."
  ${Else}
    Call un.ListNamesFiles
    ${If} $Answer != 1
      Call un.FindKept
      StrCpy $Refusal "$INSTDIR holds no installation of Trazzo, only what an earlier uninstall kept there (the user's files, or files changed since they were installed):$Kept$\n$\nNothing was removed."
    ${EndIf}
  ${EndIf}
  ${If} $Answer != 1
    Call un.FindInstalled
    ${If} $Installed != ""
      StrCpy $Refusal "$Refusal$\n$\nTrazzo is installed in $Installed: to uninstall it, use the Uninstall.exe there."
    ${Else}
      StrCpy $Refusal "$Refusal$\n$\nNo Trazzo is listed among the installed programs."
    ${EndIf}
    StrCpy $Told "$Refusal"
    Call un.TellSilently
    MessageBox MB_ICONSTOP "$Told" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; $Answer = 1 when the list in $INSTDIR names a file, 0 when it holds its first line alone.
Function un.ListNamesFiles
  StrCpy $Answer 0
  FileOpen $List "$INSTDIR\${LIST_NAME}" r
  FileRead $List $Line
  ${Do}
    ClearErrors
    FileRead $List $Line
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    !insertmacro TRIM_LINE_END $Line
    ${If} $Line != ""
      StrCpy $Answer 1
      ${ExitDo}
    ${EndIf}
  ${Loop}
  FileClose $List
FunctionEnd

; $Kept = the files in $INSTDIR but the list, a line each, the first ten of them named.
Function un.FindKept
  StrCpy $Kept ""
  StrCpy $KeptCount 0
  ${un.Locate} "$INSTDIR" "/L=F" "un.NoteKept"
  ${If} $KeptCount > 10
    IntOp $KeptCount $KeptCount - 10
    StrCpy $Kept "$Kept$\n  and $KeptCount more"
  ${ElseIf} $KeptCount = 0
    StrCpy $Kept "$\n  no file"
  ${EndIf}
FunctionEnd

Function un.NoteKept
  StrLen $Length $INSTDIR
  IntOp $Length $Length + 1
  StrCpy $Name $R9 "" $Length
  ${If} $Name != "${LIST_NAME}"
    IntOp $KeptCount $KeptCount + 1
    ${IfThen} $KeptCount <= 10 ${|} StrCpy $Kept "$Kept$\n  $Name" ${|}
  ${EndIf}
  Push ""
FunctionEnd

; Trazzo may have been started again while the confirm page was shown: the user closes it and
; confirms again, or cancels.
Function un.ConfirmLeave
  Call un.CloseTrazzoFirst
  ${IfThen} $R0 = 1 ${|} Abort ${|}
FunctionEnd

Section "Uninstall"
  Call un.CloseTrazzoFirst
  ${If} $R0 = 1
    SetErrorLevel 2
    Abort
  ${EndIf}
  ; Each step leaves what a stopped uninstall needs: the entry and the Start-menu folder (this
  ; installation's only when the entry names it) go once the files have, so that it can be run
  ; again from them, and the folder keeps a list until nothing else is left in it.
  Call un.FindInstalled
  StrCpy $ListFile "$INSTDIR\${LIST_NAME}"
  Call un.RemoveListedFiles
  ${If} $Installed == $INSTDIR
    Delete "$SMPROGRAMS\Trazzo\Trazzo.lnk"
    Delete "$SMPROGRAMS\Trazzo\Uninstall Trazzo.lnk"
    RMDir "$SMPROGRAMS\Trazzo"
    DeleteRegKey HKCU "${ENTRY}"
  ${EndIf}
  Delete "$INSTDIR\Uninstall.exe"
  ; What is left is the user's, or changed since the install: the list's first line, put in place
  ; of the list in one move, marks the folder as Trazzo's, so that installing again goes into it,
  ; beside those files.
  InitPluginsDir
  FileOpen $List "$PLUGINSDIR\${LIST_NAME}" w
  FileWrite $List "${LIST_HEADER}$\r$\n"
  FileClose $List
  System::Call 'kernel32::MoveFileExW(w "$PLUGINSDIR\${LIST_NAME}", w "$INSTDIR\${LIST_NAME}", i 11) i.R0'
  StrCpy $Answer 0
  FindFirst $Search $Name "$INSTDIR\*"
  ${DoWhile} $Name != ""
    ${If} $Name != "."
    ${AndIf} $Name != ".."
    ${AndIf} $Name != "${LIST_NAME}"
      StrCpy $Answer 1
      ${Break}
    ${EndIf}
    FindNext $Search $Name
  ${Loop}
  FindClose $Search
  ${If} $Answer = 0
    Delete "$INSTDIR\${LIST_NAME}"
    RMDir "$INSTDIR"
  ${EndIf}
SectionEnd
!endif
