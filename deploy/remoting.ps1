# remoting.ps1: renews (or, with -Check, checks) a list of machines over
# PowerShell remoting, from a folder that holds the release's zqrenew.exe
# and renew.ps1 with their .sha256 files. On each machine both are copied
# into %ProgramFiles%\Zq\, where no standard user may create anything,
# checked against the release's hashes and run in one script block; the log
# and TEMP are renew.ps1's. Lists the machines not reached, those not
# prepared, and those whose status needs a look.
#   .\remoting.ps1 -ComputerList .\vs2005-machines.txt [-Check] [-Timeout 3000]
# Windows PowerShell 5.1 here and on each machine (Copy-Item -ToSession).
#Requires -Version 5.1
param(
    [Parameter(Mandatory = $true)][string]$ComputerList,
    [switch]$Check,
    [ValidateRange(1, 86400)][int]$Timeout = 3000,
    [int]$ThrottleLimit = 32)

$names = @('zqrenew.exe', 'renew.ps1')
$expected = @{}
foreach ($name in $names) {
    $line = Get-Content -LiteralPath (Join-Path $PSScriptRoot "$name.sha256") -TotalCount 1 -ErrorAction Stop
    $hash = ($line -split '\s+')[0]
    if ((Get-FileHash -LiteralPath (Join-Path $PSScriptRoot $name) -Algorithm SHA256).Hash -ne $hash) {
        throw "$name here is not the release's: its SHA-256 differs from $name.sha256"
    }
    $expected[$name] = $hash
}

$computers = @(Get-Content -LiteralPath $ComputerList | Where-Object { $_.Trim() })
$sessions = @(New-PSSession -ComputerName $computers -ErrorAction SilentlyContinue)
$reached = @($sessions | ForEach-Object { $_.ComputerName })
$computers | Where-Object { $reached -notcontains $_ } | ForEach-Object { "not reached: $_" }

# The folder for the copies, made anew each time: nothing left there before
# is run.
$prepare = {
    param($names)
    $folder = Join-Path $env:ProgramFiles 'Zq'
    if (-not (Test-Path -LiteralPath $folder)) { New-Item -ItemType Directory -Path $folder -ErrorAction Stop | Out-Null }
    if ((Get-Item -LiteralPath $folder -Force).Attributes -band [System.IO.FileAttributes]::ReparsePoint) {
        throw "$folder is a link"
    }
    foreach ($name in $names) {
        $file = Join-Path $folder $name
        Remove-Item -LiteralPath $file -Force -ErrorAction SilentlyContinue
        if (Test-Path -LiteralPath $file) { throw "the old $file could not be removed" }
    }
    $folder
}
$prepared = @(foreach ($session in $sessions) {
        try {
            $folder = [string](Invoke-Command -Session $session -ScriptBlock $prepare -ArgumentList (, $names) -ErrorAction Stop)
            foreach ($name in $names) {
                Copy-Item -LiteralPath (Join-Path $PSScriptRoot $name) -Destination (Join-Path $folder $name) -ToSession $session -ErrorAction Stop
            }
            $session
        } catch {
            Write-Output "not prepared: $($session.ComputerName): $($_.Exception.Message)"
        }
    })
$ready = @($prepared | Where-Object { $_ -is [System.Management.Automation.Runspaces.PSSession] })
$prepared | Where-Object { $_ -is [string] }

# Checked and run in one block: what runs is what was checked.
$run = {
    param($expected, $check, $timeout)
    $computer = $env:COMPUTERNAME
    $folder = Join-Path $env:ProgramFiles 'Zq'
    foreach ($name in $expected.Keys) {
        $hash = (Get-FileHash -LiteralPath (Join-Path $folder $name) -Algorithm SHA256 -ErrorAction SilentlyContinue).Hash
        if ($hash -ne $expected[$name]) {
            return [pscustomobject]@{ Status = 1603; Problem = "${computer}: $name is not the release's" }
        }
    }
    # In a PowerShell of its own: the machine's execution policy (Restricted
    # on Windows clients) runs no script in the session itself.
    $arguments = @('-NoProfile', '-ExecutionPolicy', 'Bypass', '-File', (Join-Path $folder 'renew.ps1'),
        '-OwnCodes', '-Timeout', $timeout)
    if ($check) { $arguments += '-Check' }
    $global:LASTEXITCODE = $null
    $lines = @(& powershell.exe @arguments)
    $status = $LASTEXITCODE
    $problem = if ($status -eq 1603 -or $status -eq 1622) { $lines[-1] } else { $null }
    if ($check) {
        # Every line of /check's record but its header, the root's line and
        # its last line: each problem, with the lines that explain it.
        $log = Join-Path $env:windir 'Logs\Zq\check.log'
        $problem = (Get-Content -LiteralPath $log -Encoding UTF8 -ErrorAction SilentlyContinue | Where-Object {
                $_ -notmatch '^.?zqrenew \S+ (check run on|end) ' -and
                $_ -notmatch '^ (Visual Studio 2005 installed at |A renewal can run|\d+ problems? found)'
            }) -join '; '
    }
    [pscustomobject]@{ Status = $status; Problem = $problem }
}
if ($ready.Count -gt 0) {
    $results = Invoke-Command -Session $ready -ScriptBlock $run -ArgumentList $expected, $Check.IsPresent, $Timeout -ThrottleLimit $ThrottleLimit
    $results | Where-Object { $_.Status -ne 0 } | Sort-Object Status | Format-Table -Wrap -Property 'PSComputerName', 'Status', 'Problem'
}
if ($sessions.Count -gt 0) { Remove-PSSession -Session $sessions }
