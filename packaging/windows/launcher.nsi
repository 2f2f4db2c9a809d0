; The Start menu's program: starts qan-setup-tool.exe in the operator's
; working folder, %USERPROFILE%\QAN-Setup-Tool, made on the first start with
; the catalogues and the icon from the installation (as the Linux launcher
; does). An operator's own file or folder of that name is left as it is.
; Not named QAN-Setup-Tool.exe: Windows takes that for qan-setup-tool.exe.
Unicode true
Target amd64-unicode
SilentInstall silent
RequestExecutionLevel user
Name "QAN-Setup-Tool"
Icon "${QAN_FILES}\qan.ico"
OutFile "${QAN_OUT}\start-qan-setup-tool.exe"

Section
    StrCpy $0 "$PROFILE\QAN-Setup-Tool"
    CreateDirectory $0
    IfFileExists "$0\qan.ico" +2
        CopyFiles /SILENT "$EXEDIR\qan.ico" $0
    IfFileExists "$0\locale\*.*" +2
        CopyFiles /SILENT "$EXEDIR\locale" $0
    SetOutPath $0
    Exec '"$EXEDIR\qan-setup-tool.exe"'
SectionEnd
