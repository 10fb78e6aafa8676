import { aiFailure } from "./aiFailure";

// An AI feature's failure shown beside that feature; `error` is the core's text.
export function AiFailureNote({ error, className = "" }: { error: string; className?: string }) {
  const { text, detail } = aiFailure(error);
  return (
    <div role="alert" className={`rounded-lg border border-destructive/30 bg-destructive/10 px-4 py-3 text-sm text-destructive ${className}`}>
      <p>{text}</p>
      {detail && <p className="mt-1 whitespace-pre-wrap break-words text-xs opacity-80">{detail}</p>}
    </div>
  );
}
