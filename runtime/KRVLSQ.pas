{ Solver runtime: the least-squares fit that PARSET's markers ask for: the runs, the search, the standard errors, the estimates and the report (what it reads: KRVLSQIN; its linear algebra: KRVLINAL). }
unit KRVLSQ;

{ The fit minimises S(b) = sum over the observations of weight x (model -
  observed)^2. Without time series every observation index is a run of its
  own from the start state, its inputs' X in set to their values at that
  index, compared at the last step; with time series (DLSQSETUP) one run
  gives every observation, the inputs interpolated over time after ADDSET
  and the model interpolated between the records around each observation's
  time. Each run sets the parameters, then runs SETUP and TIMESET.

  Run kinds (Controls[0]): 0 one evaluation at Start; 1 Levenberg-Marquardt
  from Start with forward-difference sensitivities (p evaluations per
  iteration for the sensitivities, one per trial point, kept inside the
  bounds); 2 the best point of a grid over the ranges. A search that stops
  unconverged writes its best point and ends with status 2. }

{$MODE Delphi}

interface

uses
  KRVPRB, KRVNEWT, KRVSTEP;

{ Fits, writes the estimates, the report NAME.LSQ, the trajectory and X out
  of a last run at the estimates, and ends the program with its status. }
procedure LsqFit(var Prob: TPrbProblem; var Model: TNewtonModel; const Name: AnsiString;
  Report, Setup, TimeSet, AddSet, UserBpr: TUserProc);

implementation

uses
  SysUtils, Math, KRVPROCS, KRVFILE, KRVTTR, KRVDSF, DPARPROC, KRVLINAL, KRVLSQIN;

const
  { Accepted steps of a search; one that needs more stops unconverged. }
  MaxIterations = 10000;
  { The stopping tests, on the Gauss-Newton step from the point reached:
    the sum it predicts falls by at most FTol of itself, it is below XTol
    of the parameters (both scaled by their sensitivities), or the largest
    cosine between a sensitivity and the residuals is below GTol. }
  FTol = 1.0E-10;
  XTol = 1.0E-8;
  GTol = 1.0E-10;
  { When no step lowers the sum, it is at its minimum as far as the model's
    values are exact if the sensitivities say it could fall by at most this. }
  StallTol = 1.0E-8;
  { Columns of unit length whose R entry falls below this of the first are
    taken as dependent for the covariance. }
  RankTol = 1.0E-9;
  { The machine precision of a double. }
  MachEps = 2.220446049250313E-16;
  KindNames: array[0..2] of AnsiString = ('One trial at starting parameter values',
    'Nonlinear search from starting parameters', 'Grid search over ranges of parameter values');

type
  { Sets the inputs from the fit's curves after ADDSET and keeps the
    observed variables' values. }
  TFitHooks = class(TStepHooks)
    Trace: array of TVec;          { per observed variable, per step }
    procedure AfterAddSet; override;
    procedure Solved(JT: LONGINT; const Values: array of DOUBLE); override;
  end;

var
  Fit: TFitProblem;
  { DepExact: the observed variable's equation reads no variable that Newton
    solves for, so its output is exact whatever the tolerance. }
  DepExact: array of BOOLEAN;
  AllExact: BOOLEAN;
  { DeltaNoted: the report says its Delta was enlarged. }
  DeltaNoted: array of BOOLEAN;
  Hooks: TFitHooks;
  StartY: array of XVR;
  Count: LONGINT;
  TheModel: ^TNewtonModel;
  PSetup, PTimeSet, PAddSet, PReport: TUserProc;
  Runs, Evaluations: Int64;
  LastFailure: AnsiString;
  Lines: array of AnsiString;

function Interpolate(const C: TCurve; T: DOUBLE): DOUBLE;
var
  L, H, M: LONGINT;
begin
  if T <= C[0].T then
    Exit(C[0].V);
  if T >= C[High(C)].T then
    Exit(C[High(C)].V);
  L := 0;
  H := High(C);
  while H - L > 1 do
  begin
    M := (L + H) div 2;
    if C[M].T <= T then
      L := M
    else
      H := M;
  end;
  if C[H].T = C[L].T then
    Result := C[H].V
  else
    Result := C[L].V + (C[H].V - C[L].V) * (T - C[L].T) / (C[H].T - C[L].T);
end;

{ Observed variable K after a solved step: its equation's output where that
  is exact, else the value the step recorded. }
function ObservedValue(K: LONGINT; const Values: array of DOUBLE): DOUBLE;
begin
  if DepExact[K] then
    Result := _Y[Fit.DepVar[K]].O
  else
    Result := Values[Fit.DepVar[K]];
end;

{ Whether variable V comes from its equation alone, reading no variable
  that Newton solves for (only inputs and parameters). }
function ReadsNoSolved(V: LONGINT): BOOLEAN;
var
  P, L: LONGINT;
begin
  Result := False;
  for P := 0 to TheModel^.N - 1 do
    if TheModel^.RowVar[P] = V then
    begin
      with TheModel^.Matrix do
        for L := RowStart[P] to RowStart[P + 1] - 1 do
          if TheModel^.ColVar[RowCol[L]] <> V then
            Exit(False);
      Exit(True);
    end;
end;

procedure TFitHooks.AfterAddSet;
var
  K: LONGINT;
  V: DOUBLE;
begin
  for K := 0 to High(Fit.Curves) do
  begin
    V := Interpolate(Fit.Curves[K], _T);
    _Y[Fit.InVar[K]].I := V;
    _Y[Fit.InVar[K]].O := V;
  end;
end;

procedure TFitHooks.Solved(JT: LONGINT; const Values: array of DOUBLE);
var
  K: LONGINT;
begin
  for K := 0 to High(Trace) do
  begin
    if JT >= Length(Trace[K]) then
      SetLength(Trace[K], 2 * JT + 2);
    Trace[K][JT] := ObservedValue(K, Values);
  end;
end;

procedure Say(const Line: AnsiString);
var
  K: LONGINT;
begin
  K := Length(Lines);
  SetLength(Lines, K + 1);
  Lines[K] := Line;
end;

{ ---- Runs ---- }

procedure SetParameters(const B: TVec);
var
  K: LONGINT;
begin
  for K := 0 to Fit.NB - 1 do
    if LsqBetas[K].PD <> nil then
      LsqBetas[K].PD^ := B[K]
    else
      LsqBetas[K].PS^ := B[K];
end;

{ The value the model actually sees for parameter K at X. }
function SeenValue(K: LONGINT; X: DOUBLE): DOUBLE;
var
  S: SINGLE;
begin
  if LsqBetas[K].PD <> nil then
    Exit(X);
  S := X;
  Result := S;
end;

{ One whole run from the start state: case C's inputs (C < 0: none; with
  time series the hooks set them). Ttr when the run is to be kept. }
function OneRun(const B: TVec; C: LONGINT; Ttr: PTtrWriter; var XOut: TVec;
  out Outcome: TRunOutcome): BOOLEAN;
var
  K, Steps, FailedAt: LONGINT;
  Detail: AnsiString;
begin
  Inc(Runs);
  Move(StartY[0], _Y[0], Count * SizeOf(XVR));
  if C >= 0 then
    for K := 0 to Fit.NI - 1 do
    begin
      _Y[Fit.InVar[K]].I := Fit.Cases[C].Inputs[K];
      _Y[Fit.InVar[K]].O := Fit.Cases[C].Inputs[K];
    end;
  SetParameters(B);
  PSetup;
  PTimeSet;
  { TIMESET may set its values from the parameters: each run checks them
    as a plain run does once. }
  Detail := TimeSetFault(Steps);
  if Detail <> '' then
  begin
    LastFailure := Detail;
    Outcome := runFailed;
    Exit(False);
  end;
  if Fit.Timed then
    for K := 0 to Fit.ND - 1 do
      SetLength(Hooks.Trace[K], Steps + 1);
  if Fit.Timed then
    Outcome := RunSteps(TheModel^, Steps, PAddSet, PReport, Hooks, Ttr, False, XOut, FailedAt, Detail)
  else
    Outcome := RunSteps(TheModel^, Steps, PAddSet, PReport, nil, Ttr, False, XOut, FailedAt, Detail);
  Result := Outcome = runOk;
  if not Result then
    LastFailure := Detail + ' at _JT=' + IntToStr(FailedAt) + ', _T=' + Num(_T);
end;

{ The model's value of each observation at parameters B into M; False when
  a run fails (LastFailure says why). }
function ModelValues(const B: TVec; var M: TVec): BOOLEAN;
var
  XOut: TVec;
  K, C, J, Steps: LONGINT;
  Outcome: TRunOutcome;
  U, F: DOUBLE;
begin
  Inc(Evaluations);
  SetLength(XOut, Count);
  SetLength(M, Length(Fit.Items));
  if Fit.Timed then
  begin
    if not OneRun(B, -1, nil, XOut, Outcome) then
      Exit(False);
    CheckTimeAxis(Steps);
    for K := 0 to High(Fit.Items) do
    begin
      U := (Fit.Items[K].Time - TSTART) / TSTEP;
      if (U < -1.0E-9) or (U > Steps + 1.0E-9) then
        Refuse('Time ' + Num(Fit.Items[K].Time) + ' at index ' + IntToStr(Fit.Items[K].Index) + ' of '
          + Where(Fit, '.' + Fit.P + '.Time.Value') + ' lies outside the run, ' + Num(TSTART) + ' to ' + Num(TEND));
      J := Floor(U);
      if J < 0 then
        J := 0;
      if J >= Steps then
        J := Steps - 1;
      if Steps = 0 then
        M[K] := Hooks.Trace[Fit.Items[K].Dep][0]
      else
      begin
        F := Min(Max(U - J, 0.0), 1.0);
        M[K] := Hooks.Trace[Fit.Items[K].Dep][J]
          + F * (Hooks.Trace[Fit.Items[K].Dep][J + 1] - Hooks.Trace[Fit.Items[K].Dep][J]);
      end;
    end;
  end
  else
  begin
    K := 0;
    for C := 0 to High(Fit.Cases) do
    begin
      if not OneRun(B, C, nil, XOut, Outcome) then
        Exit(False);
      while (K <= High(Fit.Items)) and (Fit.Items[K].Run = C) do
      begin
        M[K] := ObservedValue(Fit.Items[K].Dep, XOut);
        Inc(K);
      end;
    end;
  end;
  Result := True;
end;

{ Weighted residuals sqrt(w) (model - observed) and their sum of squares. }
function Evaluate(const B: TVec; var R: TVec; out S: DOUBLE): BOOLEAN;
var
  M: TVec;
  K: LONGINT;
begin
  S := Infinity;
  LastFailure := '';
  SetLength(R, Length(Fit.Items));
  if not ModelValues(B, M) then
    Exit(False);
  S := 0.0;
  for K := 0 to High(Fit.Items) do
  begin
    R[K] := Sqrt(Fit.Items[K].Weight) * (M[K] - Fit.Items[K].Observed);
    S := S + Sqr(R[K]);
  end;
  Result := not IsNan(S) and not IsInfinite(S);
  if not Result then
    LastFailure := 'the sum of squares is not a number';
end;

function Clamp(K: LONGINT; X: DOUBLE): DOUBLE;
begin
  Result := X;
  if Fit.HasLo[K] and (Result < Fit.Lo[K]) then
    Result := Fit.Lo[K];
  if Fit.HasHi[K] and (Result > Fit.Hi[K]) then
    Result := Fit.Hi[K];
end;

{ ---- Sensitivities ---- }

{ The size of parameter K near X, for its difference step. }
function Typical(K: LONGINT; X: DOUBLE): DOUBLE;
begin
  if X <> 0.0 then
    Result := Abs(X)
  else if Fit.Start[K] <> 0.0 then
    Result := Abs(Fit.Start[K])
  else if Fit.HasLo[K] and Fit.HasHi[K] and (Fit.Hi[K] > Fit.Lo[K]) then
    Result := Fit.Hi[K] - Fit.Lo[K]
  else if Fit.HasLo[K] and (Fit.Lo[K] <> 0.0) then
    Result := Abs(Fit.Lo[K])
  else if Fit.HasHi[K] and (Fit.Hi[K] <> 0.0) then
    Result := Abs(Fit.Hi[K])
  else
    Result := 1.0;
end;

{ The relative precision of the model's values: a double's, or what
  Newton's tolerance leaves where a step is solved iteratively. }
function Precision: DOUBLE;
begin
  if AllExact then
    Result := MachEps
  else
    Result := Max(MachEps, TheModel^.WorstNorm * NEWTONTOL);
end;

{ The difference step of parameter K at X: its Delta, unless that does not
  change the parameter as the model holds it; else Scale times its size,
  doubled until the model sees the change (a relative step below the
  resolution of a SINGLE). }
function DiffStep(K: LONGINT; X, Scale: DOUBLE): DOUBLE;
var
  N: LONGINT;
begin
  if (Fit.Delta[K] > 0.0) and (SeenValue(K, X + Fit.Delta[K]) <> SeenValue(K, X)) then
    Exit(Fit.Delta[K]);
  Result := Scale * Typical(K, X);
  N := 0;
  while (SeenValue(K, X + Result) = SeenValue(K, X)) and (N < 2200) do
  begin
    Result := Result * 2.0;
    Inc(N);
  end;
  if (Fit.Delta[K] > 0.0) and not DeltaNoted[K] then
  begin
    DeltaNoted[K] := True;
    Say('Delta of ' + LsqBetas[K].Name + ' (' + Num(Fit.Delta[K]) + ') does not change its value '
      + Num(X) + ' as the model holds it; the default relative step ' + Num(Scale)
      + ' is used instead (at least what its variable resolves)');
  end;
end;

{ Whether X + H lies within the range of parameter K. }
function Inside(K: LONGINT; X: DOUBLE): BOOLEAN;
begin
  Result := not ((Fit.HasLo[K] and (X < Fit.Lo[K])) or (Fit.HasHi[K] and (X > Fit.Hi[K])));
end;

{ The weighted residuals at B with parameter K moved to X, and the move
  the model sees; False (FailWhy says why) when the model fails there. }
function Moved(const B: TVec; K: LONGINT; X: DOUBLE; var RK: TVec; out Used: DOUBLE;
  var FailWhy: AnsiString): BOOLEAN;
var
  BK: TVec;
  SK: DOUBLE;
  I: LONGINT;
begin
  BK := Copy(B);
  BK[K] := X;
  Used := SeenValue(K, X) - SeenValue(K, B[K]);
  if Used = 0.0 then
  begin
    FailWhy := 'the range of ' + LsqBetas[K].Name + ' leaves no room for a difference step at ' + Num(B[K]);
    Exit(False);
  end;
  Result := Evaluate(BK, RK, SK);
  if Result then
    for I := 0 to High(RK) do
      if IsNan(RK[I]) or IsInfinite(RK[I]) then
        Result := False;
  if not Result then
    FailWhy := 'the model fails next to the parameters (' + LsqBetas[K].Name + ' = ' + Num(X) + '): '
      + LastFailure;
end;

{ Column K of the forward-difference sensitivities of the weighted
  residuals R at B, into J (column k at k * n): the step goes up, or down
  where the range or the model stops it. False, with Why, when the model
  fails on both sides. }
function ForwardColumn(const B, R: TVec; K: LONGINT; var J: TVec; var Why: AnsiString): BOOLEAN;
var
  I, N: LONGINT;
  H, Used: DOUBLE;
  RK: TVec;
begin
  N := Length(Fit.Items);
  H := DiffStep(K, B[K], Sqrt(Precision));
  if not Inside(K, B[K] + H) and not Inside(K, B[K] - H) then
  begin
    { A range narrower than the step: the wider side, to its end. }
    if Fit.Hi[K] - B[K] >= B[K] - Fit.Lo[K] then
      H := Fit.Hi[K] - B[K]
    else
      H := Fit.Lo[K] - B[K];
  end
  else if not Inside(K, B[K] + H) then
    H := -H;
  Result := Moved(B, K, B[K] + H, RK, Used, Why);
  if not Result and Inside(K, B[K] - H) then
    Result := Moved(B, K, B[K] - H, RK, Used, Why);
  if Result then
    for I := 0 to N - 1 do
      J[K * N + I] := (RK[I] - R[I]) / Used;
end;

{ Column K of second-order sensitivities, for the covariance and where
  forward differences are too coarse: central differences with a step of
  the cube root of the model's precision times the parameter's size (or
  its Delta), one-sided three-point differences at a bound or where the
  model fails on one side, forward differences where only one point beside
  B can be run. }
function CentralColumn(const B, R: TVec; K: LONGINT; var J: TVec; var Why: AnsiString): BOOLEAN;
var
  I, N: LONGINT;
  H, Up, Down, H1, H2: DOUBLE;
  RP, RM, R2: TVec;
  OkP, OkM: BOOLEAN;
begin
  N := Length(Fit.Items);
  H := DiffStep(K, B[K], Power(Precision, 1.0 / 3.0));
  OkP := Inside(K, B[K] + H) and Moved(B, K, B[K] + H, RP, Up, Why);
  OkM := Inside(K, B[K] - H) and Moved(B, K, B[K] - H, RM, Down, Why);
  if OkP and OkM then
  begin
    { Down < 0: the points B + Down, B, B + Up. }
    for I := 0 to N - 1 do
      J[K * N + I] := (Sqr(Down) * (RP[I] - R[I]) - Sqr(Up) * (RM[I] - R[I]))
        / (Up * Down * (Down - Up));
    Exit(True);
  end;
  { The range may leave room for a smaller step only. }
  if not OkP and not OkM then
    Exit(ForwardColumn(B, R, K, J, Why));
  if OkM then
  begin
    RP := RM;
    Up := Down;
    H := -H;
  end;
  { One side: B, B + H1, B + H1 + H2. }
  H1 := Up;
  if Inside(K, B[K] + 2.0 * H) and Moved(B, K, B[K] + 2.0 * H, R2, H2, Why) then
  begin
    H2 := H2 - H1;
    for I := 0 to N - 1 do
      J[K * N + I] := ((H1 + H2) / (H1 * H2)) * (RP[I] - R[I])
        - (H1 / (H2 * (H1 + H2))) * (R2[I] - R[I]);
  end
  else
    for I := 0 to N - 1 do
      J[K * N + I] := (RP[I] - R[I]) / H1;
  Result := True;
end;

{ The sensitivities at B, by forward differences (one evaluation per
  parameter) or second-order ones (two); a parameter fixed by its range
  gets a column of 0. False, with Why, when the model fails on both sides
  of a parameter. }
function Sensitivities(const B, R: TVec; Central: BOOLEAN; var J: TVec; out Why: AnsiString): BOOLEAN;
var
  K, I, N: LONGINT;
  Ok: BOOLEAN;
begin
  N := Length(Fit.Items);
  SetLength(J, N * Fit.NB);
  Why := '';
  for K := 0 to Fit.NB - 1 do
  begin
    for I := 0 to N - 1 do
      J[K * N + I] := 0.0;
    if Fit.Fixed[K] then
      Continue;
    if Central then
      Ok := CentralColumn(B, R, K, J, Why)
    else
      Ok := ForwardColumn(B, R, K, J, Why);
    if not Ok then
      Exit(False);
  end;
  Result := True;
end;

function ParamList(const B: TVec): AnsiString;
var
  K: LONGINT;
begin
  Result := '';
  for K := 0 to Fit.NB - 1 do
    Result := Result + ' ' + LsqBetas[K].Name + '=' + Num(B[K]);
end;

procedure DebugLine(const Line: AnsiString);
begin
  if Fit.Debug then
  begin
    WriteLn(Line);
    Say(Line);
  end;
end;

{ Names joined with commas and a final "and". }
function NameList(const Names: array of AnsiString): AnsiString;
var
  K: LONGINT;
begin
  Result := '';
  for K := 0 to High(Names) do
  begin
    if K > 0 then
      if K = High(Names) then
        Result := Result + ' and '
      else
        Result := Result + ', ';
    Result := Result + Names[K];
  end;
end;

{ ---- The searches ---- }

{ Levenberg-Marquardt from B, the parameters scaled by the largest norm
  their sensitivities have had: each iteration takes the forward-difference
  sensitivities (p evaluations), factorises them once, and tries damped
  steps (one evaluation each) until one lowers the sum, the damping set
  from how well the linear model predicted the last step. A step after
  which a parameter has no effect at all is taken back and tried shorter;
  when no step lowers the sum, the sensitivities are taken by central
  differences from there on before the search gives up. It stops when the
  Gauss-Newton step from the point reached would lower the sum by at most
  FTol of itself (relative reduction), is below XTol of the parameters
  (relative step), or every sensitivity is all but orthogonal to the
  residuals (scaled gradient); unconverged when the iteration limit is
  reached, the model fails next to the parameters, no step lowers the sum
  though the sensitivities say it could fall, or a parameter has no effect
  at all. B is always the best point found; R and S are its residuals and
  sum. }
procedure MarquardtSearch(var B, R: TVec; var S: DOUBLE; out Why: AnsiString;
  out Converged: BOOLEAN; out Iterations: LONGINT);
var
  J, A, QtR, D, G, Cn, W, Dg, T, RT, Dc, C, PrevB, PrevR, PrevJ: TVec;
  Perm, Pos: TIntVec;
  Free, Dead, PrevDead: array of BOOLEAN;
  DeadNames: array of AnsiString;
  Lambda, Nu, ST, Pred, Rho, PrGN, GNorm, XNorm, StepNorm, U, PrevS, PrevLambda: DOUBLE;
  N, K, I, L, NF, MR, Rank, Rejects: LONGINT;
  NeedJ, Same, TrialFailed, HavePrev, Central, Newly: BOOLEAN;
  Tests, TrialFailure: AnsiString;

  { Gradient and scales from J, and which parameters move: one held at a
    bound that the descent would push past stays there, one without any
    effect cannot move. }
  procedure Analyse;
  var
    K, I: LONGINT;
    U: DOUBLE;
  begin
    NF := 0;
    SetLength(DeadNames, 0);
    for K := 0 to Fit.NB - 1 do
    begin
      G[K] := 0.0;
      U := 0.0;
      for I := 0 to N - 1 do
      begin
        G[K] := G[K] + J[K * N + I] * R[I];
        U := U + Sqr(J[K * N + I]);
      end;
      Cn[K] := Sqrt(U);
      Dead[K] := not Fit.Fixed[K] and (Cn[K] = 0.0);
      if Dead[K] then
      begin
        SetLength(DeadNames, Length(DeadNames) + 1);
        DeadNames[High(DeadNames)] := LsqBetas[K].Name;
      end;
      if Cn[K] > D[K] then
        D[K] := Cn[K];
      Free[K] := not Fit.Fixed[K] and not Dead[K]
        and not ((Fit.HasHi[K] and (B[K] >= Fit.Hi[K]) and (G[K] < 0.0))
          or (Fit.HasLo[K] and (B[K] <= Fit.Lo[K]) and (G[K] > 0.0)));
      if Free[K] then
      begin
        Pos[NF] := K;
        Inc(NF);
      end;
    end;
  end;

  { One QR factorisation of the moving parameters' scaled sensitivities,
    the Gauss-Newton step Dg from it and the stopping tests' measures.
    With fewer observations than moving parameters the matrix gets rows of
    zeros below them (MR rows in all): they change no solution, and R is
    then square, as the rank test and the damped step read it. }
  procedure Factorise;
  var
    K, I, L: LONGINT;
  begin
    MR := Max(N, NF);
    SetLength(A, MR * NF);
    for L := 0 to NF - 1 do
      for I := 0 to MR - 1 do
        if I < N then
          A[L * MR + I] := J[Pos[L] * N + I] / D[Pos[L]]
        else
          A[L * MR + I] := 0.0;
    QtR := Copy(R);
    SetLength(QtR, MR);
    for I := N to MR - 1 do
      QtR[I] := 0.0;
    QRFactor(A, MR, NF, True, Perm, QtR);
    Rank := RankOf(A, MR, NF, 1.0E-13);
    PrGN := 0.0;
    SetLength(C, NF);
    for I := 0 to NF - 1 do
    begin
      C[I] := -QtR[I];
      if I < Rank then
        PrGN := PrGN + Sqr(QtR[I]);
    end;
    PrGN := PrGN / S;
    BackSolve(A, MR, NF, Rank, C, W);
    SetLength(Dg, Fit.NB);
    for K := 0 to Fit.NB - 1 do
      Dg[K] := 0.0;
    for L := 0 to NF - 1 do
      Dg[Pos[Perm[L]]] := W[L] / D[Pos[Perm[L]]];
    GNorm := 0.0;
    XNorm := 0.0;
    StepNorm := 0.0;
    for L := 0 to NF - 1 do
    begin
      K := Pos[L];
      GNorm := Max(GNorm, Abs(G[K]) / (Cn[K] * Sqrt(S)));
      XNorm := XNorm + Sqr(D[K] * B[K]);
      StepNorm := StepNorm + Sqr(D[K] * (SeenValue(K, Clamp(K, B[K] + Dg[K])) - SeenValue(K, B[K])));
    end;
    XNorm := Sqrt(XNorm);
    StepNorm := Sqrt(StepNorm);
  end;

  procedure AddTest(const Text: AnsiString);
  begin
    if Tests <> '' then
      Tests := Tests + ', ';
    Tests := Tests + Text;
  end;

begin
  N := Length(Fit.Items);
  Iterations := 0;
  Converged := False;
  Why := '';
  SetLength(D, Fit.NB);
  SetLength(G, Fit.NB);
  SetLength(Cn, Fit.NB);
  SetLength(Free, Fit.NB);
  SetLength(Dead, Fit.NB);
  SetLength(Pos, Fit.NB);
  for K := 0 to Fit.NB - 1 do
    D[K] := 0.0;
  Lambda := 1.0E-3;
  Nu := 2.0;
  NeedJ := True;
  HavePrev := False;
  PrevB := nil;
  PrevR := nil;
  PrevJ := nil;
  PrevDead := nil;
  Central := False;
  Rejects := 0;
  NF := 0;
  PrGN := 1.0;
  PrevS := 0.0;
  PrevLambda := Lambda;
  TrialFailure := '';
  TrialFailed := False;
  while True do
  begin
    if S = 0.0 then
    begin
      Converged := True;
      Why := 'the sum of squares is 0';
      Break;
    end;
    if NeedJ then
    begin
      NeedJ := False;
      SetLength(DeadNames, 0);
      if not Sensitivities(B, R, Central, J, Why) then
        Break;
      Analyse;
      { A step that left a parameter without any effect at all went too
        far: back to where it had one, and a shorter step from there. }
      Newly := False;
      if HavePrev then
        for K := 0 to Fit.NB - 1 do
          if Dead[K] and not PrevDead[K] then
            Newly := True;
      if Newly then
      begin
        DebugLine('  at' + ParamList(B) + ': ' + NameList(DeadNames)
          + ' without effect; back to the point before, with a shorter step');
        B := Copy(PrevB);
        R := Copy(PrevR);
        J := Copy(PrevJ);
        S := PrevS;
        Dec(Iterations);
        Lambda := Max(Lambda, PrevLambda) * Nu;
        Nu := 2.0 * Nu;
        Inc(Rejects);
        HavePrev := False;
        Analyse;
      end;
      if NF = 0 then
      begin
        if Length(DeadNames) = 0 then
        begin
          Converged := True;
          Why := 'every parameter is held at a bound of its range';
        end;
        Break;
      end;
      Factorise;
      DebugLine('  at' + ParamList(B) + ': predicted relative reduction ' + Num(PrGN)
        + ', relative step ' + Num(StepNorm / Max(XNorm, 1.0E-300)) + ', scaled gradient ' + Num(GNorm));
      Tests := '';
      if PrGN <= FTol then
        AddTest('relative reduction (the sum can fall by at most ' + Num(FTol) + ' of itself)');
      if StepNorm <= XTol * XNorm then
        AddTest('relative step (the next step is below ' + Num(XTol) + ' of the parameters)');
      if GNorm <= GTol then
        AddTest('scaled gradient (below ' + Num(GTol) + ')');
      if Tests <> '' then
      begin
        Converged := Length(DeadNames) = 0;
        Why := 'the test of ' + Tests;
        Break;
      end;
      if Iterations >= MaxIterations then
      begin
        Why := 'the limit of ' + IntToStr(MaxIterations) + ' iterations was reached';
        Break;
      end;
    end;

    { A damped step: min |Q'r + R w|^2 + Lambda |w|^2. }
    DampedStep(A, MR, NF, QtR, Lambda, W);
    T := Copy(B);
    SetLength(Dc, Fit.NB);
    Same := True;
    for K := 0 to Fit.NB - 1 do
      Dc[K] := 0.0;
    for L := 0 to NF - 1 do
    begin
      K := Pos[Perm[L]];
      T[K] := Clamp(K, B[K] + W[L] / D[K]);
      Dc[K] := SeenValue(K, T[K]) - SeenValue(K, B[K]);
      if Dc[K] <> 0.0 then
        Same := False;
    end;
    ST := Infinity;
    Pred := 0.0;
    if not Same then
    begin
      TrialFailed := not Evaluate(T, RT, ST);
      if TrialFailed then
      begin
        ST := Infinity;
        TrialFailure := LastFailure;
      end;
      { The reduction the linear model predicts for the step taken. }
      for I := 0 to N - 1 do
      begin
        U := R[I];
        for K := 0 to Fit.NB - 1 do
          if Dc[K] <> 0.0 then
            U := U + J[K * N + I] * Dc[K];
        Pred := Pred + Sqr(U);
      end;
      Pred := S - Pred;
    end;
    if ST < S then
    begin
      PrevB := Copy(B);
      PrevR := Copy(R);
      PrevJ := Copy(J);
      PrevS := S;
      PrevDead := Copy(Dead);
      PrevLambda := Lambda;
      HavePrev := True;
      if Pred > 0.0 then
      begin
        Rho := (S - ST) / Pred;
        Lambda := Lambda * Max(1.0 / 3.0, 1.0 - IntPower(2.0 * Rho - 1.0, 3));
      end;
      Lambda := Max(Lambda, 1.0E-16);
      Nu := 2.0;
      B := T;
      R := RT;
      S := ST;
      Inc(Iterations);
      Rejects := 0;
      NeedJ := True;
      DebugLine('Iteration ' + IntToStr(Iterations) + ': sum ' + Num(S) + ', lambda ' + Num(Lambda)
        + ',' + ParamList(B));
    end
    else
    begin
      Lambda := Lambda * Nu;
      Nu := 2.0 * Nu;
      Inc(Rejects);
      if Same then
        DebugLine('Iteration ' + IntToStr(Iterations + 1) + ': step too small to change the parameters, lambda '
          + Num(Lambda))
      else
        DebugLine('Iteration ' + IntToStr(Iterations + 1) + ': trial rejected (sum ' + Num(ST) + '), lambda '
          + Num(Lambda));
      if (Lambda > 1.0E16) or (Rejects >= 60) then
      begin
        if (PrGN > StallTol) and not Central then
        begin
          { Forward differences too coarse here: central ones from now on. }
          Central := True;
          NeedJ := True;
          Rejects := 0;
          Lambda := 1.0E-3;
          Nu := 2.0;
          HavePrev := False;
          Say('Forward differences too coarse at' + ParamList(B) + ' (iteration ' + IntToStr(Iterations)
            + '): central differences from there on');
          Continue;
        end;
        if PrGN <= StallTol then
        begin
          Converged := Length(DeadNames) = 0;
          Why := 'no step lowers the sum further: it is at its minimum as far as the model''s values are exact'
            + ' (it could fall by ' + Num(PrGN) + ' of itself at most)';
        end
        else
        begin
          Why := 'no step lowers the sum, though the sensitivities say it could fall by ' + Num(PrGN)
            + ' of itself (the model''s values may be too coarse for its differences)';
          if TrialFailed then
            Why := Why + '; the last trial failed: ' + TrialFailure;
        end;
        Break;
      end;
    end;
  end;
  if Length(DeadNames) > 0 then
  begin
    if Length(DeadNames) = 1 then
      Tests := DeadNames[0] + ' has no effect on the fit at these values (every sensitivity to it is 0)'
    else
      Tests := NameList(DeadNames) + ' have no effect on the fit at these values (every sensitivity to them is 0)';
    if Why = '' then
      Why := Tests
    else
      Why := Tests + '; the others: ' + Why;
    Converged := False;
  end;
end;

{ ---- Standard errors ---- }

{ The standard error of each parameter from the covariance at B,
  sqrt(diag((J'WJ)^-1) S / (n - p)), into Text: J by second-order
  differences and factorised once, by a QR factorisation with its columns
  scaled to unit length and pivoted. Where J'WJ is singular the parameters
  of its null space get "not available" and why; for the others the
  covariance of the determined part gives their errors. }
procedure StandardErrors(const B, R: TVec; S: DOUBLE; var Text: array of AnsiString);
var
  N, K, I, L, T, NC: LONGINT;
  J, A, Scale, Variance: TVec;
  Cols, Perm: TIntVec;
  Group: TTieTable;
  Names: array of AnsiString;
  Why: AnsiString;
  U: DOUBLE;
begin
  N := Length(Fit.Items);
  for K := 0 to Fit.NB - 1 do
    Text[K] := '';
  if N <= Fit.NB then
  begin
    for K := 0 to Fit.NB - 1 do
      Text[K] := 'not available: ' + IntToStr(N) + ' observations are not more than the '
        + IntToStr(Fit.NB) + ' parameters';
    Exit;
  end;
  if not Sensitivities(B, R, True, J, Why) then
  begin
    for K := 0 to Fit.NB - 1 do
      Text[K] := 'not available: ' + Why;
    Exit;
  end;
  NC := 0;
  SetLength(Cols, Fit.NB);
  SetLength(Scale, Fit.NB);
  for K := 0 to Fit.NB - 1 do
  begin
    U := 0.0;
    for I := 0 to N - 1 do
      U := U + Sqr(J[K * N + I]);
    U := Sqrt(U);
    if Fit.Fixed[K] then
      Text[K] := 'not available: its range holds one value, so it is not estimated'
    else if U = 0.0 then
      Text[K] := 'not available: ' + LsqBetas[K].Name
        + ' has no effect on the fit at these values (every sensitivity to it is 0)'
    else if IsNan(U) or IsInfinite(U) then
      Text[K] := 'not available: its sensitivities are not numbers at these values'
    else
    begin
      Cols[NC] := K;
      Scale[NC] := U;
      Inc(NC);
    end;
  end;
  if NC = 0 then
    Exit;
  SetLength(A, N * NC);
  for L := 0 to NC - 1 do
    for I := 0 to N - 1 do
      A[L * N + I] := J[Cols[L] * N + I] / Scale[L];
  Covariance(A, N, NC, RankTol, Perm, Variance, Group);
  for I := 0 to NC - 1 do
  begin
    K := Cols[Perm[I]];
    { The parameters it cannot be told apart from, in marker order. }
    SetLength(Names, 0);
    for L := 0 to Fit.NB - 1 do
      for T := 0 to NC - 1 do
        if Group[I][T] and (Cols[Perm[T]] = L) then
        begin
          SetLength(Names, Length(Names) + 1);
          Names[High(Names)] := LsqBetas[L].Name;
        end;
    if Length(Names) > 0 then
    begin
      Text[K] := 'not available: the sensitivities to ' + NameList(Names)
        + ' are linearly dependent at these values (to ' + Num(RankTol)
        + '), so the data cannot tell these parameters apart';
      Continue;
    end;
    Text[K] := Num(Sqrt(Variance[I] * S / (N - Fit.NB)) / Scale[Perm[I]]);
    if Fit.HasHi[K] and (B[K] >= Fit.Hi[K]) then
      Text[K] := Text[K] + ' (at RangeUp)'
    else if Fit.HasLo[K] and (B[K] <= Fit.Lo[K]) then
      Text[K] := Text[K] + ' (at RangeLo)';
  end;
end;

{ The best point of the grid over the ranges into B, its residuals and
  sum; a point where the model fails is passed over. }
procedure GridSearch(var B, BestR: TVec; var S: DOUBLE; out Why: AnsiString; out Points: LONGINT);
var
  Values: TGrid;
  At: array of LONGINT;
  K: LONGINT;
  X, R: TVec;
  SX: DOUBLE;
  Found: BOOLEAN;
begin
  GridValues(Fit, Values);
  SetLength(At, Fit.NB);
  SetLength(X, Fit.NB);
  Found := False;
  Points := 0;
  S := Infinity;
  repeat
    for K := 0 to Fit.NB - 1 do
      X[K] := Values[K][At[K]];
    Inc(Points);
    if Evaluate(X, R, SX) then
    begin
      DebugLine('Point ' + IntToStr(Points) + ': sum ' + Num(SX) + ',' + ParamList(X));
      if not Found or (SX < S) then
      begin
        S := SX;
        B := Copy(X);
        BestR := Copy(R);
        Found := True;
      end;
    end
    else
      DebugLine('Point ' + IntToStr(Points) + ': the model fails,' + ParamList(X));
    K := 0;
    while K < Fit.NB do
    begin
      Inc(At[K]);
      if At[K] < Length(Values[K]) then
        Break;
      At[K] := 0;
      Inc(K);
    end;
  until K >= Fit.NB;
  if not Found then
    Stop(ExitFailed, 'The model fails at every point of the grid: ' + LastFailure + '. Nothing written.');
  Why := 'the best of ' + IntToStr(Points) + ' grid points';
end;

{ ---- Report ---- }

procedure WriteReport(const FileName: AnsiString);
var
  Text: AnsiString;
  Bytes: array of BYTE;
  K: LONGINT;
  Detail: AnsiString;
begin
  Text := '';
  for K := 0 to High(Lines) do
    Text := Text + Lines[K] + #13#10;
  SetLength(Bytes, Length(Text));
  if Length(Text) > 0 then
    Move(Text[1], Bytes[0], Length(Text));
  if not WriteAll(FileName, Bytes, Detail) then
    Stop(ExitWriteError, 'Report ' + FileName + ' not written: ' + Detail + '.');
end;

procedure LsqFit(var Prob: TPrbProblem; var Model: TNewtonModel; const Name: AnsiString;
  Report, Setup, TimeSet, AddSet, UserBpr: TUserProc);
var
  Detail, Why, TtrWhy, TtrName, ReportName: AnsiString;
  Kind, K, Iterations, Points, Last: LONGINT;
  B, R, XOut: TVec;
  S, V: DOUBLE;
  SeText: array of AnsiString;
  Converged: BOOLEAN;
  SearchStart, SearchEvaluations: Int64;
  Headline: AnsiString;
  Ttr: TTtrWriter;
  Outcome: TRunOutcome;
  Started: TDateTime;
begin
  Started := Now;
  TheModel := @Model;
  PSetup := Setup;
  PTimeSet := TimeSet;
  PAddSet := AddSet;
  PReport := Report;
  Count := Length(Prob.Vars);
  ReadFit(Fit, Count);
  Kind := Fit.Kind;
  SetLength(DepExact, Fit.ND);
  AllExact := True;
  for K := 0 to Fit.ND - 1 do
  begin
    DepExact[K] := ReadsNoSolved(Fit.DepVar[K]);
    AllExact := AllExact and DepExact[K];
  end;
  SetLength(DeltaNoted, Fit.NB);
  for K := 0 to Fit.NB - 1 do
    DeltaNoted[K] := False;
  Hooks := TFitHooks.Create;
  if Fit.Timed then
    SetLength(Hooks.Trace, Fit.ND);

  Say('Least-squares fit of ' + Fit.P + ' in ' + Fit.StoreName + ', problem ' + Prob.FileName);
  Say('Run kind ' + IntToStr(Kind) + ': ' + KindNames[Kind]);
  if not Fit.Timed and (Control(Fit, 4, 0) = 1) then
    Say(UseStartingTtr(Fit, Prob, Count));
  SetLength(StartY, Count);
  Move(_Y[0], StartY[0], Count * SizeOf(XVR));

  if Fit.Timed then
    Say('Observations: ' + IntToStr(Length(Fit.Items)) + ', from one run over time')
  else
    Say('Observations: ' + IntToStr(Length(Fit.Items)) + ', from ' + IntToStr(Length(Fit.Cases))
      + ' runs of the model each');
  for K := 0 to Fit.NB - 1 do
  begin
    if Fit.HasLo[K] or Fit.HasHi[K] then
      if Clamp(K, Fit.Start[K]) <> Fit.Start[K] then
      begin
        Say('Start of ' + LsqBetas[K].Name + ' ' + Num(Fit.Start[K]) + ' moved into its range: '
          + Num(Clamp(K, Fit.Start[K])));
        Fit.Start[K] := Clamp(K, Fit.Start[K]);
      end;
  end;

  B := Copy(Fit.Start);
  Iterations := 0;
  Converged := True;
  if Kind <> 2 then
    if not Evaluate(B, R, S) then
      Stop(ExitFailed, 'The model fails at the starting parameters:' + ParamList(B) + ': ' + LastFailure
        + '. Nothing written.');
  SearchStart := Evaluations;
  case Kind of
    0:
      begin
        Why := 'one trial at the starting parameters';
        Headline := 'One trial at the starting parameters, no search';
      end;
    1:
      begin
        MarquardtSearch(B, R, S, Why, Converged, Iterations);
        if Converged then
          Headline := 'Converged after ' + IntToStr(Iterations) + ' iterations: ' + Why
        else
          Headline := 'NOT CONVERGED after ' + IntToStr(Iterations) + ' iterations: ' + Why
            + '. The values below, written into the .Value series, are the best point found, not a minimum.';
        Why := Why + ' after ' + IntToStr(Iterations) + ' iterations';
      end;
    2:
      begin
        GridSearch(B, R, S, Why, Points);
        Headline := 'The ' + Why + ', no search between them';
      end;
  end;
  SearchEvaluations := Evaluations - SearchStart;

  { The estimates as the model sees them and the store keeps them. }
  Say('');
  case Kind of
    0: Say('Parameters of the trial:');
    1: if Converged then Say('Estimates:') else Say('Best point found (not converged):');
    2: Say('Best grid point:');
  end;
  for K := 0 to Fit.NB - 1 do
    Say(LsqBetas[K].Name + ' = ' + Num(B[K]));
  Say('Weighted sum of squares = ' + Num(S));

  SetLength(SeText, Fit.NB);
  StandardErrors(B, R, S, SeText);
  Say('Standard errors: from the covariance (J''WJ)^-1 S / (n - p) at these values, n - p = '
    + IntToStr(Length(Fit.Items) - Fit.NB));
  for K := 0 to Fit.NB - 1 do
    Say('  ' + LsqBetas[K].Name + ': ' + SeText[K]);

  Say('Residuals (index, variable, observed, model, weight, residual):');
  for K := 0 to High(Fit.Items) do
  begin
    V := R[K] / Sqrt(Fit.Items[K].Weight);
    Say('  ' + IntToStr(Fit.Items[K].Index) + ' ' + LsqDeps[Fit.Items[K].Dep].Name + ' '
      + Num(Fit.Items[K].Observed) + ' ' + Num(Fit.Items[K].Observed + V) + ' ' + Num(Fit.Items[K].Weight) + ' '
      + Num(V));
  end;
  if Length(LsqRunNames) > 0 then
  begin
    Detail := '';
    for K := 0 to High(LsqRunNames) do
      Detail := Detail + ' ' + LsqRunNames[K];
    Say('Run names:' + Detail);
  end;
  Say('Stopped: ' + Why);
  if Kind = 1 then
  begin
    Detail := 'Search: ' + IntToStr(Iterations) + ' iterations, ' + IntToStr(SearchEvaluations)
      + ' evaluations over the observations';
    if Iterations > 0 then
      Detail := Detail + ', ' + FloatToStrF(SearchEvaluations / Iterations, ffFixed, 12, 2) + ' per iteration';
    Say(Detail + ' (the sensitivities and one trial take ' + IntToStr(Fit.NB + 1) + ')');
  end;
  if AllExact then
    Detail := ' (each observed variable comes straight from its equation)'
  else if Precision = MachEps then
    Detail := ' (Newton''s steps left no residual)'
  else
    Detail := ' (what Newton''s tolerance NEWTONTOL = ' + Num(NEWTONTOL) + ' leaves)';
  Say('Precision of the model''s values: about ' + FloatToStrF(Precision, ffGeneral, 2, 0)
    + ' of their scales' + Detail + '; relative difference steps ' + FloatToStrF(Sqrt(Precision), ffGeneral, 2, 0)
    + ' (search), ' + FloatToStrF(Power(Precision, 1.0 / 3.0), ffGeneral, 2, 0) + ' (standard errors)');

  { The estimates into the store, for the worksheet. }
  if Kind <> 0 then
  begin
    case DsfWriteOneValues(Fit.StoreFile, Fit.Paths, B, Detail) of
      0: ;
      1: Stop(ExitWriteError, 'Estimates not written into ' + Fit.StoreFile + ': ' + Detail + '.');
    else
      Stop(ExitWriteError, 'Estimates not written into ' + Fit.StoreFile + ': ' + Detail + '.');
    end;
    if Converged then
      Say('Estimates written into the .Value series of ' + Fit.StoreFile + ' (single precision, about 7 digits)')
    else
      Say('Best point found written into the .Value series of ' + Fit.StoreFile
        + ' (single precision, about 7 digits)');
  end;

  { The last run at the estimates leaves its trajectory and X out. }
  TtrName := ResolveCaseBlind(Name + '.TTR');
  if not TtrCreate(Ttr, TtrName, _CMPLABEL, Count, TtrWhy) then
    Stop(ExitWriteError, 'Trajectory file ' + TtrName + ' could not be created: ' + TtrWhy + '.');
  SetLength(XOut, Count);
  if Fit.Timed then
    Last := -1
  else
    Last := High(Fit.Cases);
  OneRun(B, Last, @Ttr, XOut, Outcome);
  case Outcome of
    runFailed:
      begin
        { The records solved so far are the run's trajectory. }
        if not TtrCommit(Ttr, TtrWhy) then
          Stop(ExitWriteError, 'The last run at the estimates failed: ' + LastFailure + '; writing '
            + TtrName + ' failed: ' + TtrWhy + '. ' + TtrName + ' is left as it was.');
        Stop(ExitFailed, 'The last run at the estimates failed: ' + LastFailure + '.');
      end;
    runWriteFailed:
      begin
        TtrAbandon(Ttr);
        Stop(ExitWriteError, 'Writing record ' + IntToStr(Ttr.FailedAt) + ' of the trajectory file '
          + TtrName + ' failed: ' + Ttr.Error + '. ' + TtrName + ' is left as it was.');
      end;
  end;
  if not TtrCommit(Ttr, TtrWhy) then
    Stop(ExitWriteError, 'Writing the trajectory file ' + TtrName + ' failed: ' + TtrWhy + '. ' + TtrName
      + ' is left as it was.');
  UserBpr;
  if not WriteXOut(Prob, XOut, Detail) then
    Stop(ExitWriteError, 'X out not written: problem file ' + Prob.FileName + ': ' + Detail + '.');

  Say('Model runs: ' + IntToStr(Runs) + ', evaluations over the observations: ' + IntToStr(Evaluations) + ', time '
    + FloatToStrF((Now - Started) * 86400.0, ffFixed, 12, 3) + ' s');
  { How it ended comes second, right after what was fitted. }
  SetLength(Lines, Length(Lines) + 1);
  for K := High(Lines) downto 2 do
    Lines[K] := Lines[K - 1];
  Lines[1] := Headline;
  ReportName := Name + '.LSQ';
  if FileExists(ResolveCaseBlind(ReportName)) then
    ReportName := ResolveCaseBlind(ReportName);
  WriteReport(ReportName);
  for K := 0 to High(Lines) do
    WriteLn(Lines[K]);
  if not Converged then
  begin
    WriteLn('Not converged: ', Why, '. The best point found is in ', ReportName, ', the .Value series, ',
      TtrName, ' and X out in ', Prob.FileName);
    Halt(ExitFailed);
  end;
  WriteLn('Finished: report in ', ReportName, ', trajectory in ', TtrName, ', X out in ', Prob.FileName);
  Halt(ExitOk);
end;

end.
