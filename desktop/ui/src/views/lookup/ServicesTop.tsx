// The top of the "Online services" section, where the WYRlog logbook's box stands once that
// client is in the program.
export function ServicesTop() {
  return null;
}
