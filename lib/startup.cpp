// Library start-up (placeholder until the library core lands).
