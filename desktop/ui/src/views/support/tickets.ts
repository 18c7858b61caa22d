// What the support pages know about tickets: their kinds, sizes, states and times.

export const TICKET_CATEGORIES: readonly { value: string; label: string }[] = [
  { value: "bug", label: "Something's wrong" },
  { value: "question", label: "Question" },
  { value: "idea", label: "Idea" },
  { value: "account", label: "Account or plan" },
];

/** Characters of the title, text and reply; `files` is how many files a ticket can hold. */
export const TICKET_LIMITS = { subjectMin: 3, subjectMax: 120, bodyMin: 10, bodyMax: 5000, reply: 3000, files: 4 } as const;

export type Tone = "dim" | "accent" | "amber";

const STATUS_LABELS: Record<string, { label: string; tone: Tone }> = {
  submitted: { label: "Submitted", tone: "dim" },
  reviewed: { label: "Reviewed", tone: "accent" },
  in_progress: { label: "Fix in progress", tone: "amber" },
  closed: { label: "Closed", tone: "dim" },
};

export function statusLabel(status: string): { label: string; tone: Tone } {
  return STATUS_LABELS[status] ?? { label: status, tone: "dim" };
}

export function categoryLabel(category: string): string {
  return TICKET_CATEGORIES.find((c) => c.value === category)?.label ?? category;
}

export function canSendTicket(title: string, text: string): boolean {
  const t = title.trim().length;
  const b = text.trim().length;
  return t >= TICKET_LIMITS.subjectMin && t <= TICKET_LIMITS.subjectMax && b >= TICKET_LIMITS.bodyMin && b <= TICKET_LIMITS.bodyMax;
}

export function canAddLogs(fileCount: number): boolean {
  return fileCount < TICKET_LIMITS.files;
}

/** Seconds or milliseconds since 1970, or a date text, in the web view's local format. */
export function formatTicketTime(value: unknown, format: (d: Date) => string = (d) => d.toLocaleString()): string {
  if (value === undefined || value === null || value === "") return "";
  if (typeof value === "number") return format(new Date(value < 1e12 ? value * 1000 : value));
  const text = typeof value === "string" ? value : JSON.stringify(value);
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : format(date);
}

/** The fields the pages read of a ticket; the service may send more. */
export interface TicketSummary {
  id: number;
  subject?: string;
  status?: string;
  updated_at?: unknown;
}

export interface TicketFile {
  name?: string;
  kind?: string;
}

export interface TicketNote {
  author?: string;
  at?: unknown;
  body?: string;
}

export interface Ticket extends TicketSummary {
  category?: string;
  created_at?: unknown;
  body?: string;
  files?: TicketFile[];
  notes?: TicketNote[];
}
