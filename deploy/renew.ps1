# renew.ps1: renews the Zq integration's registration with the zqrenew.exe
# beside this script, as SYSTEM or an elevated administrator:
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File .\renew.ps1 [-Timeout 3000] [-OwnCodes] [-Check | -Unregister]
# Its log and its TEMP lie under %windir%\Logs\Zq\, a folder of Administrators
# and SYSTEM alone. Ends with the tool's status (in /returncodes:msi's codes
# unless -OwnCodes); 1622 where that folder cannot be had; 1603 where the
# tool did not start. -Check runs /check instead, its record in check.log;
# -Unregister runs /unregister /quiet, the uninstall (unrenew.ps1).
# Windows PowerShell 2.0 or later.
#Requires -Version 2.0
param([ValidateRange(1, 86400)][int]$Timeout = 3000, [switch]$OwnCodes, [switch]$Check, [switch]$Unregister)

$computer = $env:COMPUTERNAME
$here = Split-Path -Parent $MyInvocation.MyCommand.Path

# A folder where no account but Administrators and SYSTEM may create
# anything: made with their rights alone (none inherited), or, where it is
# there already, taken only when it is no link and its owner and every
# entry of its ACL are theirs. Nothing another account made is taken over.
function Get-ZqFolder([string]$Path) {
    $admins = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-32-544')
    $system = New-Object System.Security.Principal.SecurityIdentifier('S-1-5-18')
    if (-not (Test-Path -LiteralPath $Path)) {
        $security = New-Object System.Security.AccessControl.DirectorySecurity
        $security.SetAccessRuleProtection($true, $false)
        $security.SetOwner($admins)
        foreach ($sid in @($admins, $system)) {
            $security.AddAccessRule((New-Object System.Security.AccessControl.FileSystemAccessRule(
                        $sid, 'FullControl', 'ContainerInherit, ObjectInherit', 'None', 'Allow')))
        }
        [System.IO.Directory]::CreateDirectory($Path, $security) | Out-Null
    }
    $item = Get-Item -LiteralPath $Path -Force -ErrorAction Stop
    if (-not $item.PSIsContainer) { throw "$Path is no folder" }
    if ($item.Attributes -band [System.IO.FileAttributes]::ReparsePoint) { throw "$Path is a link" }
    $acl = Get-Acl -LiteralPath $Path
    $owner = $acl.GetOwner([System.Security.Principal.SecurityIdentifier])
    if (-not ($owner.Equals($admins) -or $owner.Equals($system))) { throw "$Path is owned by $owner" }
    if (-not $acl.AreAccessRulesProtected) { throw "$Path takes rights from its parent" }
    foreach ($rule in $acl.GetAccessRules($true, $true, [System.Security.Principal.SecurityIdentifier])) {
        $sid = $rule.IdentityReference
        if (-not ($sid.Equals($admins) -or $sid.Equals($system))) { throw "$Path gives rights to $sid" }
    }
}

$logs = Join-Path $env:windir 'Logs\Zq'
$temp = Join-Path $logs 'Temp'
try {
    Get-ZqFolder $logs
    Get-ZqFolder $temp
} catch {
    Write-Output "${computer}: the log's folder could not be had: $($_.Exception.Message)"
    exit 1622
}

$exe = Join-Path $here 'zqrenew.exe'
$arguments = @('/quiet', "/timeout:$Timeout", ('/log:' + (Join-Path $logs 'zqrenew.log')))
if ($Check) {
    $arguments = @('/check', "/timeout:$Timeout", ('/log:' + (Join-Path $logs 'check.log')))
    Remove-Item -LiteralPath (Join-Path $logs 'check.log') -Force -ErrorAction SilentlyContinue
}
# With -Check too, the tool refuses the two modes together (87).
if ($Unregister) { $arguments = @('/unregister') + $arguments }
if (-not $OwnCodes) { $arguments += '/returncodes:msi' }
# The batch's TEMP is the deployment's own: no other account can put a
# HALSK.bat there first (any user may in SYSTEM's C:\Windows\Temp).
$env:TEMP = $temp
$env:TMP = $temp
# Cleared first: a tool that never started leaves no status of its own.
$global:LASTEXITCODE = $null
try {
    & $exe @arguments
} catch {
    Write-Output "${computer}: $exe did not start: $($_.Exception.Message)"
    exit 1603
}
if ($null -eq $LASTEXITCODE) {
    Write-Output "${computer}: $exe did not start"
    exit 1603
}
exit $LASTEXITCODE
