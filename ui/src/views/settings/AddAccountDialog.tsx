import { ChevronDown, Mail, Server } from "lucide-react";
import { useRef, useState } from "react";
import { Button } from "@/components/ui/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { commandApi } from "@/lib/commandApi";
import { cn } from "@/lib/cn";
import { errorText } from "@/lib/errors";
import type { ImapAccountInput } from "@/lib/types";
import { applyGuess, canAdd, EMPTY_IMAP_FORM, inputToSend } from "./addAccountRules";
import { ServerRow } from "./ServerRow";
import { Spinner } from "@/components/ui/spinner";

export interface AddAccountDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onAdded: (email: string) => void;
  // The Google client is not set up in the settings: a Gmail sign-in fails
  // until it is, and the dialog leads there.
  googleMissing?: boolean;
  onGoogleSettings?: () => void;
}

export function AddAccountDialog({ open, onOpenChange, onAdded, googleMissing = false, onGoogleSettings }: AddAccountDialogProps) {
  const [step, setStep] = useState<"pick" | "imap">("pick");
  const [form, setForm] = useState<ImapAccountInput>(EMPTY_IMAP_FORM);
  const [servers, setServers] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [gmailFailed, setGmailFailed] = useState(false);
  const busyRef = useRef(false);

  const reset = () => {
    setStep("pick");
    setForm(EMPTY_IMAP_FORM);
    setServers(false);
    setError(null);
    setGmailFailed(false);
  };
  const setBusyBoth = (b: boolean) => {
    busyRef.current = b;
    setBusy(b);
  };
  const put = (patch: Partial<ImapAccountInput>) => setForm((f) => ({ ...f, ...patch }));

  const addGmail = async () => {
    setBusyBoth(true);
    setError(null);
    try {
      const email = await commandApi.addGmailAccount();
      setBusyBoth(false);
      reset();
      onAdded(email);
    } catch (e) {
      setError(errorText(e));
      setGmailFailed(true);
      setBusyBoth(false);
    }
  };

  const toGoogleSettings = () => {
    reset();
    onGoogleSettings?.();
  };

  const guess = async (email: string) => {
    if (!email.includes("@")) return;
    try {
      const g = await commandApi.guessImap(email);
      setForm((f) => applyGuess(f, g));
      if (!g.known) setServers(true);
    } catch {
      // a guess that fails leaves the form as typed
    }
  };

  const addImap = async () => {
    if (!canAdd(form, busyRef.current)) return;
    setBusyBoth(true);
    setError(null);
    try {
      const email = await commandApi.addImapAccount(inputToSend(form));
      setBusyBoth(false);
      reset();
      onAdded(email);
    } catch (e) {
      setError(errorText(e));
      setBusyBoth(false);
    }
  };

  const change = (next: boolean) => {
    if (next) return onOpenChange(true);
    if (busyRef.current) return;
    reset();
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={change}>
      <DialogContent
        onEscapeKeyDown={(e) => busyRef.current && e.preventDefault()}
        onPointerDownOutside={(e) => busyRef.current && e.preventDefault()}
        onInteractOutside={(e) => busyRef.current && e.preventDefault()}
      >
        <DialogHeader>
          <DialogTitle>Pridėti pašto dėžutę</DialogTitle>
          <DialogDescription>{step === "pick" ? "Pasirinkite, kokia tai dėžutė." : "Prisijungimo duomenys saugomi tik šiame kompiuteryje."}</DialogDescription>
        </DialogHeader>
        {step === "pick" ? (
          <div className="grid gap-3">
            <button
              type="button"
              disabled={busy}
              className="flex items-start gap-3 rounded-lg border p-4 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-60"
              onClick={() => void addGmail()}
            >
              {busy ? <Spinner className="mt-0.5 h-5 w-5" /> : <Mail className="mt-0.5 h-5 w-5" />}
              <span>
                <span className="block text-sm font-medium">Gmail / Google Workspace</span>
                <span className="block text-xs text-muted-foreground">
                  {busy ? "Prisijunkite atsidariusioje naršyklėje…" : "Prisijungimas per Google – pilnas palaikymas"}
                </span>
              </span>
            </button>
            <button
              type="button"
              disabled={busy}
              className="flex items-start gap-3 rounded-lg border p-4 text-left hover:bg-accent disabled:pointer-events-none disabled:opacity-60"
              onClick={() => setStep("imap")}
            >
              <Server className="mt-0.5 h-5 w-5" />
              <span>
                <span className="block text-sm font-medium">Kitas paštas (IMAP)</span>
                <span className="block text-xs text-muted-foreground">Pvz. pašto dėžutė prie svetainės talpinimo, Outlook.com, Yahoo, iCloud</span>
              </span>
            </button>
            {error && <p className="text-sm text-destructive" role="alert">{error}</p>}
            {gmailFailed && googleMissing && onGoogleSettings && (
              <Button type="button" variant="outline" className="justify-self-start" onClick={toGoogleSettings}>
                Atidaryti Nustatymai → Paskyra
              </Button>
            )}
          </div>
        ) : (
          <form
            className="grid gap-3"
            onSubmit={(e) => {
              e.preventDefault();
              void addImap();
            }}
          >
            <div className="grid gap-1.5">
              <Label htmlFor="add-email">El. paštas</Label>
              <Input
                id="add-email"
                type="email"
                autoFocus
                placeholder="vardas@imone.lt"
                value={form.email}
                onChange={(e) => put({ email: e.target.value })}
                onBlur={(e) => void guess(e.target.value.trim())}
              />
            </div>
            <div className="grid gap-1.5">
              <Label htmlFor="add-password">Slaptažodis</Label>
              <Input id="add-password" type="password" autoComplete="off" value={form.password} onChange={(e) => put({ password: e.target.value })} />
              <p className="text-xs text-muted-foreground">Jei įjungtas dviejų žingsnių patvirtinimas – naudokite „programos slaptažodį“ (app password).</p>
            </div>
            <div className="grid gap-1.5">
              <Label htmlFor="add-name">Vardas siuntėjo lauke (nebūtina)</Label>
              <Input id="add-name" placeholder="Jurvo Tendrukas" value={form.name} onChange={(e) => put({ name: e.target.value })} />
            </div>
            <button type="button" className="flex items-center gap-1 text-sm font-medium" aria-expanded={servers} onClick={() => setServers((v) => !v)}>
              <ChevronDown className={cn("h-4 w-4 transition-transform", servers && "rotate-180")} /> Serverio nustatymai
            </button>
            {servers && (
              <div className="grid gap-3 rounded-md border p-3">
                <ServerRow
                  kind="imap"
                  label="IMAP serveris"
                  placeholder="imap.imone.lt"
                  host={form.imap_host}
                  port={form.imap_port}
                  onHost={(imap_host) => put({ imap_host })}
                  onPort={(imap_port) => put({ imap_port })}
                />
                <ServerRow
                  kind="smtp"
                  label="SMTP serveris"
                  placeholder="smtp.imone.lt"
                  host={form.smtp_host}
                  port={form.smtp_port}
                  onHost={(smtp_host) => put({ smtp_host })}
                  onPort={(smtp_port) => put({ smtp_port })}
                />
                <div className="grid gap-1.5">
                  <Label htmlFor="add-username">Vartotojo vardas (jei kitoks nei el. paštas)</Label>
                  <Input id="add-username" placeholder={form.email} value={form.username} onChange={(e) => put({ username: e.target.value })} />
                </div>
                <p className="text-xs text-muted-foreground">IMAP 993 ir SMTP 465 – SSL; 143 ir 587 – STARTTLS.</p>
              </div>
            )}
            {error && <p className="text-sm text-destructive" role="alert">{error}</p>}
            <DialogFooter>
              <Button type="button" variant="outline" disabled={busy} onClick={() => setStep("pick")}>
                Atgal
              </Button>
              <Button type="submit" disabled={!canAdd(form, busy)}>
                {busy && <Spinner />}
                {busy ? "Tikrinamas prisijungimas…" : "Pridėti"}
              </Button>
            </DialogFooter>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
