import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

// Joins class lists and lets the later of two conflicting utilities win.
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
