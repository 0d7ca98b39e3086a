; The Windows installer: the program in Program Files, a Start menu entry, and an uninstaller
; that Settings > Apps lists. Made by makensis (Debian: nsis) from the build's executable:
;   makensis -DVERSION=0.1.0 -DPROGRAM=path\to\skribel-companion.exe -DOUTFILE=setup.exe \
;     skribel-companion.nsi
; `/S` installs and uninstalls without asking, into `/D=<folder>` when given.
; A 64-bit installer, for the 64-bit program: it runs where the program can, and Wine here
; (without its 32-bit half) runs it.
Target amd64-unicode
!include MUI2.nsh

!ifndef VERSION
  !error "makensis needs -DVERSION"
!endif
!ifndef PROGRAM
  !error "makensis needs -DPROGRAM"
!endif
!ifndef OUTFILE
  !error "makensis needs -DOUTFILE"
!endif

!define NAME "Skribel Companion"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SkribelCompanion"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; Program Files and the machine's list of programs need an administrator; the program itself
; runs as the user who starts it (its manifest asks for no more).
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; No copyright holder is named anywhere yet: its version key stays out, without a warning.
!pragma warning disable 9100

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "FileDescription" "${NAME} installer"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"

!define MUI_FINISHPAGE_RUN "$INSTDIR\skribel-companion.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
  SetOutPath "$INSTDIR"
  File "/oname=skribel-companion.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; For every user of the machine, as the program is.
  SetShellVarContext all
  CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\skribel-companion.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\skribel-companion.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$INSTDIR\skribel-companion.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
