// The browser demo's ticket service: one sample ticket and whatever the visitor adds, kept in the
// page only.

import type { Args } from "../../app/call";

interface DemoTicket {
  id: number;
  subject: string;
  category: string;
  status: string;
  source: string;
  created_at: number;
  updated_at: number;
  body: string;
  files: { id: number; kind: string; name: string; size: number }[];
  notes: { at: number; author: string; body: string }[];
}

const failure = (message: string, offline: boolean) => Promise.reject(Object.assign(new Error(message), { cause: { message, offline } }));

/** The four ticket commands; `nowMs` and `online` are read on every call. */
export function demoTicketHandlers(nowMs: () => number, online: () => boolean): Record<string, (args: Args) => unknown> {
  const loaded = Math.floor(nowMs() / 1000);
  const tickets: DemoTicket[] = [
    {
      id: 7,
      subject: "Waterfall freezes after an hour",
      category: "bug",
      status: "in_progress",
      source: "decoder",
      created_at: loaded - 86400,
      updated_at: loaded - 3600,
      body: "The waterfall stops moving after about an hour on 40m.",
      files: [{ id: 1, kind: "log", name: "decoder-log.txt", size: 48213 }],
      notes: [{ at: loaded - 3600, author: "admin", body: "Thanks, we can see it in the log. A fix is in progress." }],
    },
  ];
  return {
    support_list: () => ({ tickets: tickets.map(({ body: _b, files: _f, notes: _n, ...summary }) => summary) }),
    support_get: (a) => tickets.find((t) => t.id === a.id) ?? failure("Ticket not found.", false),
    support_create: (a) => {
      if (!online()) return failure("can't reach the server (you are offline)", true);
      const at = Math.floor(nowMs() / 1000);
      const id = tickets.reduce((m, t) => Math.max(m, t.id), 0) + 1;
      tickets.unshift({
        id, subject: String(a.subject), category: String(a.category), body: String(a.body), status: "submitted", source: "decoder",
        created_at: at, updated_at: at, files: [], notes: [],
      });
      return id;
    },
    support_reply: (a) => {
      tickets.find((t) => t.id === a.id)?.notes.push({ at: Math.floor(nowMs() / 1000), author: "user", body: String(a.body) });
      return null;
    },
  };
}
