# inventory.ps1: the detection records of a list of machines, over
# PowerShell remoting, and those that need a look: every record whose
# ToolStatus is not a complete renewal's (0, 3010, 1641), with the packages
# it left unregistered, and the machines without one or not reached.
#   .\inventory.ps1 -ComputerList .\vs2005-machines.txt
# Windows PowerShell 2.0 or later, here and on each machine.
#Requires -Version 2.0
param([Parameter(Mandatory = $true)][string]$ComputerList)

$computers = @(Get-Content -LiteralPath $ComputerList | Where-Object { $_.Trim() })
$records = @(Invoke-Command -ComputerName $computers -ErrorAction SilentlyContinue -ScriptBlock {
        # The tool's record is in the 32-bit view: WOW6432Node to a 64-bit process.
        $software = if ([IntPtr]::Size -eq 8) { 'HKLM:\SOFTWARE\WOW6432Node' } else { 'HKLM:\SOFTWARE' }
        $record = Get-ItemProperty -LiteralPath (Join-Path $software 'Quarv Vantrel\ZqRenew') -ErrorAction SilentlyContinue
        $values = New-Object PSObject
        foreach ($name in 'LastStatus', 'ToolStatus', 'Reason', 'LastRun', 'Version', 'RenewedVersion', 'Unregistered') {
            $value = if ($record) { $record.$name }
            # Unregistered is a list (REG_MULTI_SZ): its names joined by a blank.
            if ($value -is [array]) { $value = $value -join ' ' }
            $values | Add-Member -MemberType NoteProperty -Name $name -Value $value
        }
        $values
    })
$reached = @($records | ForEach-Object { $_.PSComputerName })
$records | Sort-Object ToolStatus | Format-Table -Property 'PSComputerName', 'LastStatus', 'ToolStatus', 'Reason', 'LastRun', 'Version', 'RenewedVersion', 'Unregistered'
$records | Where-Object { @(0, 3010, 1641) -notcontains $_.ToolStatus } | ForEach-Object {
    if ($null -eq $_.ToolStatus) { "look at: $($_.PSComputerName) (no record)" }
    elseif ($_.Unregistered) { "look at: $($_.PSComputerName) ($($_.ToolStatus), $($_.Reason), unregistered: $($_.Unregistered))" }
    else { "look at: $($_.PSComputerName) ($($_.ToolStatus), $($_.Reason))" }
}
$computers | Where-Object { $reached -notcontains $_ } | ForEach-Object { "not reached: $_" }
