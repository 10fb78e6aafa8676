import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { portValue } from "./addAccountRules";

export interface ServerRowProps {
  /** "imap" or "smtp": the fields' ids are add-<kind>-host and add-<kind>-port. */
  kind: "imap" | "smtp";
  label: string;
  placeholder: string;
  host: string;
  port: number;
  onHost: (host: string) => void;
  onPort: (port: number) => void;
}

export function ServerRow({ kind, label, placeholder, host, port, onHost, onPort }: ServerRowProps) {
  return (
    <div className="grid grid-cols-[1fr_6rem] gap-2">
      <div className="grid gap-1.5">
        <Label htmlFor={`add-${kind}-host`}>{label}</Label>
        <Input id={`add-${kind}-host`} placeholder={placeholder} value={host} onChange={(e) => onHost(e.target.value)} />
      </div>
      <div className="grid gap-1.5">
        <Label htmlFor={`add-${kind}-port`}>Prievadas</Label>
        <Input id={`add-${kind}-port`} inputMode="numeric" value={String(port)} onChange={(e) => onPort(portValue(e.target.value))} />
      </div>
    </div>
  );
}
