import { Loader2 } from "lucide-react";
import type { ComponentProps } from "react";
import { cn } from "@/lib/cn";

// The one busy mark: inside a button it takes the button's icon size.
export function Spinner({ className, ...props }: ComponentProps<typeof Loader2>) {
  return <Loader2 aria-hidden={props["aria-label"] ? undefined : true} className={cn("animate-spin", className)} {...props} />;
}
