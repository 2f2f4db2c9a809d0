; The installer: for the user who runs it, no administrator needed. The
; program goes to %LOCALAPPDATA%\Programs\QAN-Setup-Tool; the working folder
; with the settings and the CSV files is made by the launcher on the first
; start and stays when the program is uninstalled.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
!define uninstkey "Software\Microsoft\Windows\CurrentVersion\Uninstall\QAN-Setup-Tool"
Name "QAN-Setup-Tool ${QAN_VERSION}"
Icon "${QAN_FILES}\qan.ico"
UninstallIcon "${QAN_FILES}\qan.ico"
OutFile "${QAN_OUT}\qan-setup-tool-${QAN_VERSION}-setup.exe"
InstallDir "$LOCALAPPDATA\Programs\QAN-Setup-Tool"

Page directory
Page instfiles
UninstallText "Your working folder $PROFILE\QAN-Setup-Tool stays, with the settings and the CSV files; delete it yourself when you no longer need them."
UninstPage uninstConfirm
UninstPage instfiles

Section
    SetOutPath $INSTDIR
    File "${QAN_FILES}\qan-setup-tool.exe"
    File "${QAN_FILES}\start-qan-setup-tool.exe"
    File "${QAN_FILES}\qan.ico"
    File "${QAN_FILES}\NOTICES.txt"
    File /r "${QAN_FILES}\locale"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\QAN-Setup-Tool.lnk" "$INSTDIR\start-qan-setup-tool.exe" "" "$INSTDIR\qan.ico"
    WriteRegStr HKCU "${uninstkey}" "DisplayName" "QAN-Setup-Tool"
    WriteRegStr HKCU "${uninstkey}" "DisplayVersion" "${QAN_VERSION}"
    WriteRegStr HKCU "${uninstkey}" "Publisher" "QAN scales"
    WriteRegStr HKCU "${uninstkey}" "DisplayIcon" "$INSTDIR\qan.ico"
    WriteRegStr HKCU "${uninstkey}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${uninstkey}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${uninstkey}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${uninstkey}" "NoModify" 1
    WriteRegDWORD HKCU "${uninstkey}" "NoRepair" 1
SectionEnd

Section Uninstall
    Delete "$SMPROGRAMS\QAN-Setup-Tool.lnk"
    Delete "$INSTDIR\qan-setup-tool.exe"
    Delete "$INSTDIR\start-qan-setup-tool.exe"
    Delete "$INSTDIR\qan.ico"
    Delete "$INSTDIR\NOTICES.txt"
    RMDir /r "$INSTDIR\locale"
    Delete "$INSTDIR\uninstall.exe"
    RMDir $INSTDIR
    DeleteRegKey HKCU "${uninstkey}"
SectionEnd
