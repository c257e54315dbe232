# unrenew.ps1: the uninstall of the renewal: unregisters the integration's
# five packages with the zqrenew.exe beside this script (zqrenew.exe
# /unregister /quiet, through renew.ps1 -Unregister: the same log, TEMP
# and codes). Where all five were unregistered the tool deletes the
# detection record, and the machine no longer counts as renewed.
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File .\unrenew.ps1 [-Timeout 3000] [-OwnCodes]
# Ends with the tool's status (in /returncodes:msi's codes unless -OwnCodes);
# 1622 where the log's folder cannot be had; 1603 where the tool or
# renew.ps1 did not start.
# Windows PowerShell 2.0 or later, 32-bit or 64-bit.
#Requires -Version 2.0
param([ValidateRange(1, 86400)][int]$Timeout = 3000, [switch]$OwnCodes)

$computer = $env:COMPUTERNAME
$script = Join-Path (Split-Path -Parent $MyInvocation.MyCommand.Path) 'renew.ps1'
# Cleared first: a script that never ran leaves no status of its own.
$global:LASTEXITCODE = $null
try {
    & $script -Unregister -Timeout $Timeout -OwnCodes:$OwnCodes
} catch {
    Write-Output "${computer}: $script did not start: $($_.Exception.Message)"
    exit 1603
}
if ($null -eq $LASTEXITCODE) {
    Write-Output "${computer}: $script did not start"
    exit 1603
}
exit $LASTEXITCODE
