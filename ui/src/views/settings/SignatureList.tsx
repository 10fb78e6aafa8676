import { Download, Plus, Star, Trash2 } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Input } from "@/components/ui/input";
import { commandApi } from "@/lib/commandApi";
import { cn } from "@/lib/cn";
import { errorText } from "@/lib/errors";
import type { Snippet } from "@/lib/types";
import { importedSignatureName } from "./settingsRules";
import { SignatureEditor } from "./SignatureEditor";
import { Spinner } from "@/components/ui/spinner";

export interface SignatureListProps {
  signatures: Snippet[];
  sigDefault: string;
  accountEmail: string;
  // Only a Gmail mailbox has a signature to import.
  gmail: boolean;
  onChange(patch: { signatures?: Snippet[]; sig_default?: string }): void;
}

export function SignatureList({ signatures, sigDefault, accountEmail, gmail, onChange }: SignatureListProps) {
  const [selected, setSelected] = useState(() => Math.max(0, signatures.findIndex((s) => s.name === sigDefault)));
  const [message, setMessage] = useState<string | null>(null);
  const [importing, setImporting] = useState(false);
  const index = Math.min(selected, signatures.length - 1);
  const current = index >= 0 ? signatures[index] : null;
  const isDefault = (s: Snippet) => s.name !== "" && s.name === sigDefault;

  const put = (patch: Partial<Snippet>) => onChange({ signatures: signatures.map((s, i) => (i === index ? { ...s, ...patch } : s)) });

  const add = () => {
    onChange({ signatures: [...signatures, { name: `Parašas ${signatures.length + 1}`, body: "" }] });
    setSelected(signatures.length);
  };

  const importGmail = async () => {
    setImporting(true);
    try {
      const html = await commandApi.inlineSignatureImages(await commandApi.importGmailSignature());
      const name = importedSignatureName(accountEmail, signatures.map((s) => s.name));
      onChange({ signatures: [...signatures, { name, body: html }], ...(sigDefault === "" ? { sig_default: name } : {}) });
      setSelected(signatures.length);
      setMessage("✓ Importuota");
    } catch (e) {
      setMessage(errorText(e));
    } finally {
      setImporting(false);
    }
  };

  const remove = () => {
    onChange({ signatures: signatures.filter((_, i) => i !== index), ...(current && isDefault(current) ? { sig_default: "" } : {}) });
    setSelected(Math.max(0, index - 1));
  };

  return (
    <div className="flex gap-4 p-4">
      <div className="flex w-[180px] shrink-0 flex-col gap-1">
        {signatures.map((s, i) => (
          <button
            key={i}
            type="button"
            className={cn("flex items-center gap-1.5 truncate rounded-md px-2 py-1.5 text-left text-sm", i === index ? "bg-accent font-medium" : "hover:bg-accent/60")}
            aria-current={i === index}
            onClick={() => setSelected(i)}
          >
            {isDefault(s) && <Star className="h-3.5 w-3.5 shrink-0 fill-current" aria-label="numatytasis" />}
            <span className="truncate">{s.name || "Be pavadinimo"}</span>
          </button>
        ))}
        <Button size="sm" variant="outline" className="mt-2" onClick={add}>
          <Plus /> Naujas parašas
        </Button>
        {gmail && (
          <Button size="sm" variant="outline" disabled={importing} onClick={() => void importGmail()}>
            {importing ? <Spinner /> : <Download />} Iš Gmail
          </Button>
        )}
        {message && <p className="text-xs text-muted-foreground" role="status">{message}</p>}
      </div>
      <div className="min-w-0 flex-1">
        {current === null ? (
          <div className="rounded-lg border border-dashed p-6 text-center text-sm text-muted-foreground">
            {gmail ? "Parašų dar nėra – sukurk naują arba importuok iš Gmail" : "Parašų dar nėra – sukurk naują"}
          </div>
        ) : (
          <div className="space-y-3">
            <div className="flex items-center gap-3">
              <Input
                aria-label="Parašo pavadinimas"
                placeholder="Pavadinimas"
                value={current.name}
                onChange={(e) => {
                  const name = e.target.value;
                  const list = signatures.map((s, i) => (i === index ? { ...s, name } : s));
                  onChange(isDefault(current) ? { signatures: list, sig_default: name } : { signatures: list });
                }}
              />
              <label className="flex shrink-0 items-center gap-2 text-sm">
                <Checkbox
                  checked={isDefault(current)}
                  onCheckedChange={(on) => onChange({ sig_default: on === true ? current.name : "" })}
                />
                Numatytasis{accountEmail ? ` (${accountEmail})` : ""}
              </label>
              <Button size="icon" variant="ghost" aria-label="Ištrinti parašą" title="Ištrinti parašą" onClick={remove}>
                <Trash2 />
              </Button>
            </div>
            <SignatureEditor key={index} value={current.body} onChange={(body) => put({ body })} />
            <p className="text-xs text-muted-foreground">
              Turi parašą Outlook'e? Nukopijuok jį iš bet kurio laiško (Ctrl+C) ir įklijuok čia (Ctrl+V). Paspaudus paveikslėlį – galima keisti jo dydį.
            </p>
          </div>
        )}
      </div>
    </div>
  );
}
