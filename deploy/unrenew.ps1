# unrenew.ps1: the uninstall of the renewal: deletes the detection record,
# so that the machine no longer counts as renewed (a required deployment
# then runs the renewal again). It unregisters nothing: the integration's
# own uninstaller does that.
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File .\unrenew.ps1
# Windows PowerShell 2.0 or later, 32-bit or 64-bit.
#Requires -Version 2.0
$computer = $env:COMPUTERNAME
# The tool's record is in the 32-bit view: WOW6432Node to a 64-bit process.
$software = if ([IntPtr]::Size -eq 8) { 'HKLM:\SOFTWARE\WOW6432Node' } else { 'HKLM:\SOFTWARE' }
$record = Join-Path $software 'Quarv Vantrel\ZqRenew'
if (Test-Path -LiteralPath $record) {
    try {
        Remove-Item -LiteralPath $record -Recurse -Force -ErrorAction Stop
    } catch {
        Write-Output "${computer}: the record could not be deleted: $($_.Exception.Message)"
        exit 1603
    }
}
exit 0
