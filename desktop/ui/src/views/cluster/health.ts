// The cluster's lines in the health check's integration list.

export type HealthTone = "ok" | "warn" | "neutral" | "bad";

export interface ClusterHealthLine {
  label: string;
  text: string;
  tone: HealthTone;
}

export function clusterHealthLines(status: Readonly<Record<string, string>>, autoConnect: boolean): ClusterHealthLine[] {
  const nodes = Object.entries(status);
  if (nodes.length === 0) return [{ label: "DX cluster", text: autoConnect ? "Not connected" : "Off", tone: "neutral" }];
  const anyConnected = nodes.some(([, s]) => s.startsWith("connected"));
  return nodes.map(([address, s]) => {
    let tone: HealthTone = "bad";
    if (s.startsWith("connected")) tone = "ok";
    else if (s === "disconnected") tone = "neutral";
    else if (s === "connecting" || anyConnected) tone = "warn";
    return { label: `Cluster ${address}`, text: s, tone };
  });
}
