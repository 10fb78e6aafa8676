import { avatarColor, avatarInitial, type AvatarColor } from "@/lib/avatar";
import { cn } from "@/lib/cn";

const COLORS: Record<AvatarColor, string> = {
  indigo: "bg-indigo-100 text-indigo-700 dark:bg-indigo-500/20 dark:text-indigo-300",
  sky: "bg-sky-100 text-sky-700 dark:bg-sky-500/20 dark:text-sky-300",
  emerald: "bg-emerald-100 text-emerald-700 dark:bg-emerald-500/20 dark:text-emerald-300",
  amber: "bg-amber-100 text-amber-700 dark:bg-amber-500/20 dark:text-amber-300",
  rose: "bg-rose-100 text-rose-700 dark:bg-rose-500/20 dark:text-rose-300",
  violet: "bg-violet-100 text-violet-700 dark:bg-violet-500/20 dark:text-violet-300",
  teal: "bg-teal-100 text-teal-700 dark:bg-teal-500/20 dark:text-teal-300",
  orange: "bg-orange-100 text-orange-700 dark:bg-orange-500/20 dark:text-orange-300",
};

export function Avatar({ address, className }: { address: string; className?: string }) {
  return (
    <span
      aria-hidden="true"
      data-color={avatarColor(address)}
      className={cn(
        "inline-flex h-8 w-8 shrink-0 items-center justify-center rounded-full text-sm font-semibold",
        COLORS[avatarColor(address)],
        className,
      )}
    >
      {avatarInitial(address)}
    </span>
  );
}
