// The maker's ticket service as a local HTTPS server under a CA made for the test: it checks the
// decoder's two headers, keeps tickets, notes and files in memory in the shapes the support view
// reads, and can fail a file upload once.
import { readFileSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:https";
import { join } from "node:path";
import { testCertificates } from "./servicesFake";

export const DECODER_ID = "e2e-decoder";
export const DECODER_SECRET = "e2e-decoder-secret-0123456789";

interface FakeTicket {
  id: number;
  subject: string;
  category: string;
  status: string;
  created_at: number;
  updated_at: number;
  body: string;
  device_info: string;
  files: { id: number; kind: string; name: string; size: number }[];
  notes: { at: number; author: string; body: string }[];
}

export interface TicketFake {
  port: number;
  caFile: string;
  tickets: FakeTicket[];
  /** The kind of the next upload to fail once, with a 500. */
  failNextUpload: string | null;
  close(): Promise<void>;
}

export async function startTicketFake(): Promise<TicketFake> {
  const folder = testCertificates("wyr-e2e-tickets-");
  const now = Math.floor(Date.now() / 1000);
  const fake: TicketFake = {
    port: 0,
    caFile: join(folder, "ca.pem"),
    tickets: [
      {
        id: 12, subject: "Rig stops answering on 20m", category: "bug", status: "reviewed", created_at: now - 7200, updated_at: now - 600,
        body: "After a band change the rig stops answering.\nIt comes back after a restart.", device_info: "",
        files: [{ id: 1, kind: "log", name: "decoder-log.txt", size: 1200 }],
        notes: [{ at: now - 600, author: "admin", body: "Thanks. Which rig and which connection do you use?" }],
      },
    ],
    failNextUpload: null,
    close: () => new Promise<void>((done) => server.close(() => (rmSync(folder, { recursive: true, force: true }), done()))),
  };

  const route = (method: string, path: string, body: Record<string, unknown>): [number, unknown] => {
    const at = Math.floor(Date.now() / 1000);
    if (path === "/v1/decoder/tickets" && method === "GET") {
      return [200, { tickets: fake.tickets.map(({ id, subject, status, updated_at }) => ({ id, subject, status, updated_at })) }];
    }
    if (path === "/v1/decoder/tickets" && method === "POST") {
      const id = Math.max(0, ...fake.tickets.map((t) => t.id)) + 1;
      fake.tickets.unshift({
        id, subject: String(body.subject), category: String(body.category), status: "submitted", created_at: at, updated_at: at,
        body: String(body.body), device_info: String(body.device_info), files: [], notes: [],
      });
      return [200, { id }];
    }
    const m = /^\/v1\/decoder\/tickets\/(\d+)(\/reply|\/files)?$/.exec(path);
    const ticket = m ? fake.tickets.find((t) => t.id === Number(m[1])) : undefined;
    if (!m || !ticket) return [404, { error: "Ticket not found." }];
    if (!m[2] && method === "GET") return [200, ticket];
    if (m[2] === "/reply" && method === "POST") {
      ticket.notes.push({ at, author: "user", body: String(body.body) });
      if (ticket.status === "closed") ticket.status = "submitted";
      return [200, { ok: true }];
    }
    if (m[2] === "/files" && method === "POST") {
      if (fake.failNextUpload === body.kind) {
        fake.failNextUpload = null;
        return [500, { error: "storage is busy" }];
      }
      if (ticket.files.length >= 4) return [400, { error: "A ticket can hold 4 files." }];
      ticket.files.push({ id: ticket.files.length + 1, kind: String(body.kind), name: String(body.name), size: String(body.data_b64).length });
      return [200, { ok: true }];
    }
    return [405, { error: "method not allowed" }];
  };

  const server: Server = createServer({ cert: readFileSync(join(folder, "site.pem")), key: readFileSync(join(folder, "site.key")) }, (req, res) => {
    let text = "";
    req.on("data", (chunk) => (text += chunk));
    req.on("end", () => {
      const known = req.headers["x-wyr-decoder-id"] === DECODER_ID && req.headers["x-wyr-decoder-secret"] === DECODER_SECRET;
      const [status, answer] = known
        ? route(req.method ?? "GET", new URL(req.url ?? "/", "https://127.0.0.1").pathname, text ? (JSON.parse(text) as Record<string, unknown>) : {})
        : [401, { error: "unknown decoder" }];
      res.writeHead(status, { "content-type": "application/json" }).end(JSON.stringify(answer));
    });
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  fake.port = (server.address() as { port: number }).port;
  return fake;
}
