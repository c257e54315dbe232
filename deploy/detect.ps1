# detect.ps1: the detection script: writes "Detected" where the last renewal
# or repair was complete (LastStatus 0, 3010 or 1641) by this version of the
# tool or a later one; writes nothing else, and ends with 0 either way. (A
# registry rule on RenewedVersion needs no script: docs/deploying.md.)
# Windows PowerShell 2.0 or later, 32-bit or 64-bit.
#Requires -Version 2.0
$deployed = [version]'1.0.0'
# The tool's record is in the 32-bit view: WOW6432Node to a 64-bit process.
$software = if ([IntPtr]::Size -eq 8) { 'HKLM:\SOFTWARE\WOW6432Node' } else { 'HKLM:\SOFTWARE' }
$record = Get-ItemProperty -LiteralPath (Join-Path $software 'Quarv Vantrel\ZqRenew') -ErrorAction SilentlyContinue
if ($record -and (@(0, 3010, 1641) -contains $record.LastStatus)) {
    $version = $null
    try { $version = [version][string]$record.Version } catch { }
    if ($version -and $version -ge $deployed) { 'Detected' }
}
exit 0
