// The feed worklet.
