# startup.ps1: a computer startup script of Group Policy, beside renew.ps1,
# requirement.ps1, detect.ps1 and zqrenew.exe: renews once, where the
# integration is and no complete renewal by this version is recorded, within
# the startup scripts' limit of 600 seconds. Runs at a restart, not at a
# power-on after a shutdown with Fast Startup.
# Windows PowerShell 2.0 or later.
#Requires -Version 2.0
$here = Split-Path -Parent $MyInvocation.MyCommand.Path
if (-not (& (Join-Path $here 'requirement.ps1'))) { exit 0 }
if (& (Join-Path $here 'detect.ps1')) { exit 0 }
& (Join-Path $here 'renew.ps1') -Timeout 540
exit $LASTEXITCODE
