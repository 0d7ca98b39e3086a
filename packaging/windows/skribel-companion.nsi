; The Windows installer: the program in Program Files, a Start menu entry, an inbound firewall
; rule for it on private networks, start at sign-in if chosen, and an uninstaller that Settings >
; Apps lists. Made by makensis (Debian: nsis) from the build's executable and icon:
;   makensis -DVERSION=0.1.0 -DPUBLISHER=Skribel -DPROGRAM=path\to\skribel-companion.exe \
;     -DICON=path\to\skribel-companion.ico -DOUTFILE=setup.exe skribel-companion.nsi
; `/S` installs and uninstalls without asking, into `/D=<folder>` when given; `/AUTOSTART` also
; chooses start at sign-in, which is off unless chosen (or kept from the installation it
; replaces).
; A 64-bit installer, for the 64-bit program: it runs where the program can, and Wine here
; (without its 32-bit half) runs it.
Target amd64-unicode
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!ifndef VERSION
  !error "makensis needs -DVERSION"
!endif
!ifndef PUBLISHER
  !error "makensis needs -DPUBLISHER"
!endif
!ifndef PROGRAM
  !error "makensis needs -DPROGRAM"
!endif
!ifndef ICON
  !error "makensis needs -DICON"
!endif
!ifndef OUTFILE
  !error "makensis needs -DOUTFILE"
!endif

!define NAME "Skribel Companion"
!define EXE "skribel-companion.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SkribelCompanion"
; The program's main window, and the message it takes as its tray's "Quit"
; (src/gui/windows/main_window.h).
!define WINDOW_CLASS "SkribelCompanionWindow"
!define QUIT_MESSAGE "SkribelCompanionQuit"
; How long a running copy gets to end: its requests in progress get five seconds.
!define QUIT_PATIENCE 15000

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; Program Files, the firewall and the machine's list of programs need an administrator; the
; program itself runs as the user who starts it (its manifest asks for no more).
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; No copyright holder is named anywhere yet: its version key stays out, without a warning.
!pragma warning disable 9100

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
; Started as the signed-in user, never with the installer's administrator rights.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartAsTheUser
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks each running copy of the program (this desktop's) to quit as its tray's "Quit" does, and
; waits for it to end, so that its files can be replaced or removed. One that does not end in
; time is left to the person: try again, or give up.
!macro CloseRunningCopies un
Function ${un}CloseRunningCopies
  System::Call 'user32::RegisterWindowMessageW(w "${QUIT_MESSAGE}") i .r1'
  ${Do}
    FindWindow $0 "${WINDOW_CLASS}"
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    DetailPrint "Closing the running ${NAME}"
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r2)'
    ; SYNCHRONIZE, to wait for its end.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r2) p .r3'
    System::Call 'user32::PostMessageW(p r0, i r1, p 0, p 0)'
    System::Call 'kernel32::WaitForSingleObject(p r3, i ${QUIT_PATIENCE}) i .r4'
    System::Call 'kernel32::CloseHandle(p r3)'
    ${If} $4 != 0
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION \
        "${NAME} is still running. Quit it from its tray icon, then try again." \
        /SD IDCANCEL IDRETRY +2
      Abort
    ${EndIf}
  ${Loop}
FunctionEnd
!macroend
!insertmacro CloseRunningCopies ""
!insertmacro CloseRunningCopies "un."

; The inbound rule for the program, on private networks and its ports only, so that phones on
; the home or office network reach it without Windows asking; the same rule is removed first, so
; that installing again leaves one.
!macro RemoveFirewallRule
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${NAME}" \
    program="$INSTDIR\${EXE}"'
  Pop $0
!macroend

Function StartAsTheUser
  ; Explorer starts it, as a double click would: as the signed-in user, without elevation.
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\${EXE}"'
FunctionEnd

Section "${NAME}" SecProgram
  SectionIn RO
  Call CloseRunningCopies
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; For every user of the machine, as the program is.
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${EXE}"

  !insertmacro RemoveFirewallRule
  nsExec::Exec '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${NAME}" dir=in \
    action=allow program="$INSTDIR\${EXE}" enable=yes profile=private protocol=TCP \
    localport=8080-8089'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The firewall rule could not be added ($0): Windows will ask at the first start"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Settings shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Start ${NAME} when I sign in" SecAutostart
SectionEnd

Section "-Start at sign-in"
  SetShellVarContext all
  ${If} ${SectionIsSelected} ${SecAutostart}
    CreateShortCut "$SMSTARTUP\${NAME}.lnk" "$INSTDIR\${EXE}"
  ${Else}
    Delete "$SMSTARTUP\${NAME}.lnk"
  ${EndIf}
SectionEnd

Function .onInit
  SetShellVarContext all
  ; Installing again keeps the earlier choice; /AUTOSTART chooses it.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AUTOSTART" $1
  ${IfNot} ${Errors}
  ${OrIf} ${FileExists} "$SMSTARTUP\${NAME}.lnk"
    !insertmacro SelectSection ${SecAutostart}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.CloseRunningCopies
  !insertmacro RemoveFirewallRule
  SetShellVarContext all
  Delete "$SMSTARTUP\${NAME}.lnk"
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
