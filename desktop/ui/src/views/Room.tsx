// The place a view's feature fills; until it does, the view says what it will hold.
export function Room({ id, title, later }: { id: string; title: string; later: string }) {
  return (
    <section className="room" data-view={id} aria-label={title}>
      <p className="room-empty">{later}; it is not in this version yet.</p>
    </section>
  );
}
